// Folders and containment of document paths, and the kind and header size of image files.

#include "document/DocumentFiles.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "base/TextUtil.h"

namespace docfiles {

// Decides whether a path stays within a folder, and reads picture sizes from file headers without
// decoding the pictures. FolderOf yields the trailing "/" that LexicallyInside and RootRelative
// depend on, and ResolvedInside repeats the prefix test once links are resolved. OversizedImage
// loads the start of a file, passes it to HeaderPixelSize and reports a size only when its product
// exceeds MaxImagePixels. The byte readers below do no bounds checks, so HeaderPixelSize tests the
// length before it calls them.
std::string FolderOf(const std::string& fileName) {
  std::string full = ExpandFileName(fileName);
  std::size_t slash = full.rfind('/');
  return slash == std::string::npos ? std::string("/") : full.substr(0, slash + 1);
}

bool LexicallyInside(const std::string& full, const std::string& folder) {
  // The strict size test keeps the folder itself from counting as inside.
  return full.size() > folder.size() && StartsWith(full, folder);
}

static std::string Resolved(const std::string& path) {
  std::error_code ec;
  // Resolves links in the part of the path that exists and normalises the rest, so a file not yet
  // created can be tested too. On an error the path is used as written.
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

bool ResolvedInside(const std::string& full, const std::string& folder) {
  std::string realFolder = Resolved(folder);
  if (realFolder.empty() || realFolder.back() != '/') realFolder += '/';
  return LexicallyInside(Resolved(full), realFolder);
}

std::string RootRelative(const std::string& full, const std::string& folder) {
  // Needs a `full` that lies inside `folder`: "/doc/img/a.png" with "/doc/" gives "/img/a.png". A
  // folder longer than `full` makes substr throw.
  std::string path = full.substr(folder.size());
  path.insert(path.begin(), '/');
  return path;
}

TImageFile ImageFileKind(const std::string& path) {
  struct stat st {};
  // Any failure of stat counts as Missing, a folder that may not be searched as well as an absent
  // file.
  if (::stat(path.c_str(), &st) != 0) return TImageFile::Missing;
  return S_ISREG(st.st_mode) ? TImageFile::Regular : TImageFile::NotRegular;
}

namespace {

unsigned Big16(const std::string& b, std::size_t at) {
  return static_cast<unsigned>(static_cast<unsigned char>(b[at])) << 8 | static_cast<unsigned char>(b[at + 1]);
}
unsigned long Big32(const std::string& b, std::size_t at) {
  return static_cast<unsigned long>(Big16(b, at)) << 16 | Big16(b, at + 2);
}
unsigned Little16(const std::string& b, std::size_t at) {
  return static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8 | static_cast<unsigned char>(b[at]);
}
unsigned long Little24(const std::string& b, std::size_t at) {
  return static_cast<unsigned long>(static_cast<unsigned char>(b[at + 2])) << 16 | Little16(b, at);
}
unsigned long Little32(const std::string& b, std::size_t at) {
  return Little24(b, at) | static_cast<unsigned long>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Width and height named by the header at the start of an image file; false when it names none.
bool HeaderPixelSize(const std::string& b, unsigned long& w, unsigned long& h) {
  const auto starts = [&](std::size_t at, std::string_view tag) {
    return b.size() >= at + tag.size() && b.compare(at, tag.size(), tag) == 0;
  };
  if (starts(0, "\x89PNG\r\n\x1a\n") && starts(12, "IHDR") && b.size() >= 24) {
    w = Big32(b, 16);
    h = Big32(b, 20);
    return true;
  }
  if ((starts(0, "GIF87a") || starts(0, "GIF89a")) && b.size() >= 10) {
    w = Little16(b, 6);
    h = Little16(b, 8);
    return true;
  }
  if (starts(0, "BM") && b.size() >= 26) {
    if (Little32(b, 14) == 12) {  // the old core header: 16-bit sizes
      w = Little16(b, 18);
      h = Little16(b, 20);
      return true;
    }
    w = Little32(b, 18);
    const long height = static_cast<int32_t>(Little32(b, 22));  // negative: rows stored top-down
    h = static_cast<unsigned long>(height < 0 ? -height : height);
    return true;
  }
  if (starts(0, "RIFF") && starts(8, "WEBP")) {
    if (starts(12, "VP8X") && b.size() >= 30) {
      // Sizes are stored less one: the bytes 7F 07 00 read as 1919 and mean 1920.
      w = Little24(b, 24) + 1;
      h = Little24(b, 27) + 1;
      return true;
    }
    if (starts(12, "VP8L") && b.size() >= 25) {
      const unsigned long bits = Little32(b, 21);
      // Both sizes, again less one, are packed into 14 bits each, the width in the lowest.
      w = (bits & 0x3FFF) + 1;
      h = ((bits >> 14) & 0x3FFF) + 1;
      return true;
    }
    if (starts(12, "VP8 ") && b.size() >= 30) {
      w = Little16(b, 26) & 0x3FFF;
      h = Little16(b, 28) & 0x3FFF;
      return true;
    }
    return false;
  }
  if (starts(0, "\xFF\xD8")) {
    // Segments up to the first start-of-frame marker, which holds the size.
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
      if (static_cast<unsigned char>(b[at]) != 0xFF) return false;
      const unsigned marker = static_cast<unsigned char>(b[at + 1]);
      // Fill bytes of 0xFF may precede a marker, so move on by one byte and look again.
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      // These markers stand alone, with no length field to skip by.
      if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
        at += 2;
        continue;
      }
      const unsigned length = Big16(b, at + 2);
      const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame) {
        if (at + 9 > b.size()) return false;
        h = Big16(b, at + 5);
        w = Big16(b, at + 7);
        return true;
      }
      // Image data or the end of the image came before any frame header, or the length is too
      // small to cover its own two bytes.
      if (marker == 0xDA || marker == 0xD9 || length < 2) return false;
      // The length counts its own two bytes but not the marker's: from 2, a length of 16 leads to
      // 20.
      at += 2 + length;
    }
  }
  return false;
}

}  // namespace

std::string OversizedImage(const std::string& path) {
  std::string head;
  const FileSystem::TReadStatus status = FileSystem::ReadRegularFile(path, head, 256 * 1024, true);
  if (status != FileSystem::TReadStatus::Ok && status != FileSystem::TReadStatus::TooLarge) return std::string();
  unsigned long w = 0, h = 0;
  if (!HeaderPixelSize(head, w, h)) return std::string();
  // A floating-point product cannot wrap as an integer one could. The limit itself passes: 8000 ×
  // 8000 is exactly 64000000.
  if (static_cast<long double>(w) * static_cast<long double>(h) <= static_cast<long double>(MaxImagePixels))
    return std::string();
  return std::to_string(w) + " \xC3\x97 " + std::to_string(h) + " pixels";
}

}  // namespace docfiles
