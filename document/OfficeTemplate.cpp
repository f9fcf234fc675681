// Office packages unpacked and packed with libzip, their XML parts edited with pugixml, core properties set.

#include "document/OfficeTemplate.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <dirent.h>
#include <zip.h>

#include "document/DocumentFiles.h"
#include "document/OfficeMarkup.h"
#include "engine/CalcError.h"
#include "base/FileSystem.h"

namespace fs = std::filesystem;

namespace {

// Keeps the dot, so "Report.DOCX" gives ".docx", the form ApplyOfficeTemplate compares with. The
// unsigned char parameter matters because tolower is undefined for negative values.
std::string LowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}


std::string ReadWholeFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw FileSystem::EFileError("Could not read " + fileName);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Entry names that would land outside the unpack folder, or name a special place.
bool UnsafeEntryName(const std::string& name) {
  // Refusing the empty name here is also what lets UnzipPackage call name.back() without a check.
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return true;
  // Compares whole segments between slashes: "a/../b" is refused at its second segment, while
  // "a..b" passes because the dots are only part of a name.
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

// No office package nests its parts this deep; each level would be a folder to create.
constexpr long MaxEntryDepth = 64;

// Writes all bytes, resuming after partial writes; false with errno set on failure.
bool WriteAllBytes(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      // A signal that interrupts the call before any byte is written is no failure; the same range
      // is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes `bytes` over the file (created or truncated); a failure names the system's reason after
// `failure` and the file name.
void WriteWholeFile(const std::string& fileName, const std::string& bytes, const std::string& failure) {
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool ok = fd >= 0 && WriteAllBytes(fd, bytes.data(), bytes.size());
  // Saved at once because close may overwrite errno. When open fails, the && skips the write and
  // this is still open's reason.
  int err = errno;
  // Some file systems report a write error only on close, so its result counts too, but it must
  // not replace the reason of an earlier failure.
  if (fd >= 0 && ::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) throw FileSystem::EFileError(failure + fileName + ": " + std::strerror(err));
}

// libzip's text for an error code of zip_open, the system's reason included.
std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied into a string before zip_error_fini, which may free the text it points to.
  const std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Owns one libzip handle. Leaving the scope without Close discards pending changes, which is how
// UnzipPackage ends its reading and how an exception drops a half-built archive. Copying is
// disabled because two owners would release the same handle twice.
class TZipArchive {
public:
  explicit TZipArchive(zip_t* archive) : Archive(archive) {}
  ~TZipArchive() {
    if (Archive) zip_discard(Archive);
  }
  TZipArchive(const TZipArchive&) = delete;
  TZipArchive& operator=(const TZipArchive&) = delete;
  zip_t* Get() const { return Archive; }
  // Writes the archive; the handle is gone afterwards.
  void Close(const std::string& fileName) {
    // A failed zip_close leaves the handle open, so its error text can still be read and the
    // destructor still has to discard it.
    if (zip_close(Archive) != 0) {
      const std::string reason = zip_strerror(Archive);
      throw FileSystem::EFileError("Could not write the office package " + fileName + ": " + reason);
    }
    Archive = nullptr;
  }

private:
  zip_t* Archive;
};

// Walks the tree recursively. `folder` must end in "/" because names are simply appended to it,
// and `prefix` is the same position inside the archive, empty at the top. Folders get no entry of
// their own, so an empty one is not packed. libzip reads the file contents only in zip_close, so
// the files must stay in place until TZipArchive::Close.
void AddFolderEntries(zip_t* archive, const std::string& folder, const std::string& prefix,
                      bool skipMimetype) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) throw FileSystem::EFileError("Could not read the folder " + folder);
  // Names are collected first so that the directory handle is closed before the recursion and
  // before anything below can throw.
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    const std::string path = folder + name;
    const FileSystem::TFileStamp stamp = FileSystem::StatPath(path);
    if (stamp.IsDirectory) {
      // Passes false because only the top-level "mimetype" has been added already; a file of that
      // name deeper down is an ordinary part.
      AddFolderEntries(archive, path + "/", prefix + name + "/", false);
    } else if (stamp.IsRegular) {
      if (skipMimetype && name == "mimetype") continue;
      zip_source_t* source = zip_source_file(archive, path.c_str(), 0, -1);
      if (!source || zip_file_add(archive, (prefix + name).c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
        // zip_file_add takes over the source only when it succeeds; after a failure it still
        // belongs to this code.
        if (source) zip_source_free(source);
        throw FileSystem::EFileError("Could not add " + path + " to the office package: " +
                                     zip_strerror(archive));
      }
    }
  }
}

}  // namespace

// An inch is 1440 twips or 25.4 mm, so 210 mm gives 11905.51 and becomes 11906.
long long DocxTwips(double mm) { return static_cast<long long>(std::nearbyint(mm * 1440.0 / 25.4)); }

// Decodes UTF-8 by hand and copies each accepted sequence unchanged. After a rejected one only a
// single byte is skipped, so valid text right behind a broken lead byte is kept.
std::string ToDOMString(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += static_cast<char>(c);
      ++i;
      continue;
    }
    int length = 0;
    unsigned code = 0;
    // C0 and C1 could only start overlong forms and F5 upwards would exceed U+10FFFF. These and
    // stray continuation bytes leave length at 0 and are dropped.
    if (c >= 0xC2 && c <= 0xDF) length = 2, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) length = 3, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) length = 4, code = c & 0x07;
    bool valid = length > 0 && i + length <= n;
    // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends as
    // 0x20AC, the euro sign.
    for (int k = 1; valid && k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) valid = false;
      else code = (code << 6) | (s[i + k] & 0x3F);
    }
    if (valid) {
      // The smallest code point that needs this length. E0 80 AF decodes to 0x2F, below 0x800, so
      // this overlong slash is rejected.
      const unsigned minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
      if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
          code == 0xFFFF)
        valid = false;
    }
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      ++i;
    }
  }
  return out;
}

// One pass over the cleaned text, so the "&" of an entity just written is not escaped again.
// Apostrophes stay as they are, so an attribute value made from the result must stand in double
// quotes.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : ToDOMString(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// to_chars ignores the locale, so no decimal comma can get into the XML. Fifteen digits hide
// binary rounding: 0.1 + 0.2 gives 0.3. The buffer has ample room for the sign, digits and
// exponent.
std::string OfficeNumberText(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return std::string(buffer, result.ptr);
}

void LoadXmlDocument(pugi::xml_document& doc, const std::string& fileName) {
  std::string content;
  const FileSystem::TReadStatus status = FileSystem::ReadRegularFile(fileName, content, 256u << 20);
  if (status == FileSystem::TReadStatus::Missing)
    throw FileSystem::EFileError("The office package has no part " + fileName);
  if (status != FileSystem::TReadStatus::Ok)
    throw FileSystem::EFileError("Could not read the office package part " + fileName);
  // Whitespace-only text nodes are kept because a space between two elements can be visible
  // document text. The XML declaration is kept as a node so that it is saved again.
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration;
  const pugi::xml_parse_result result = doc.load_buffer(content.data(), content.size(), options,
                                                        pugi::encoding_utf8);
  if (!result)
    throw ECalcError("Invalid XML in " + fs::path(fileName).filename().string() + ": " +
                     result.description());
}

void SaveXmlDocument(const pugi::xml_document& doc, const std::string& fileName) {
  std::ostringstream out;
  // Raw format adds no indentation or line breaks, which would turn into document text. The whole
  // part is built in memory before WriteWholeFile truncates the old file.
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  WriteWholeFile(fileName, out.str(), "Could not write the office package part ");
}

pugi::xml_node FindChildElement(pugi::xml_node parent, const std::string& name) {
  // An empty parent gives an empty result, so lookups can be chained without a test after each.
  if (!parent) return {};
  for (pugi::xml_node child : parent.children())
    if (child.type() == pugi::node_element && name == child.name()) return child;
  return {};
}

// Calling it again finds the same element instead of adding a second one. With an empty parent
// pugixml appends nothing and the result is empty too.
pugi::xml_node EnsureChildElement(pugi::xml_node parent, const std::string& name) {
  pugi::xml_node child = FindChildElement(parent, name);
  return child ? child : parent.append_child(name.c_str());
}

// Pass plain text, not the result of XmlEscape: pugixml escapes on saving, so "&amp;" would end up
// as "&amp;amp;".
void SetXmlAttribute(pugi::xml_node element, const std::string& name, const std::string& value) {
  pugi::xml_attribute attribute = element.attribute(name.c_str());
  if (!attribute) attribute = element.append_attribute(name.c_str());
  attribute.set_value(ToDOMString(value).c_str());
}

void WriteTextFile(const std::string& fileName, const std::string& text) {
  const std::string folder = fs::path(fileName).parent_path().string();
  // A bare file name has no parent folder, so there is nothing to create.
  if (!folder.empty()) FileSystem::EnsureRealDirectory(folder);
  std::string content = text;
  // Empty text becomes a single line feed; a final line feed that is already there is not doubled.
  if (content.empty() || content.back() != '\n') content += '\n';
  WriteWholeFile(fileName, content, "Could not write ");
}

void CopyPackageFile(const std::string& source, const std::string& dest) {
  const std::string folder = fs::path(dest).parent_path().string();
  if (!folder.empty()) FileSystem::EnsureRealDirectory(folder);
  // The source is read completely before the target is opened, so an unreadable source does not
  // leave a truncated target.
  WriteWholeFile(dest, ReadWholeFile(source), "Could not write ");
}

// Works in two passes over the same entry indexes: the first checks each entry and records its
// size, the second writes. A refused name or size therefore leaves no unpacked file behind,
// whereas a failure in the second pass can leave some.
void UnzipPackage(const std::string& zipFile, const std::string& folder, unsigned long long maxBytes) {
  int error = 0;
  zip_t* opened = zip_open(zipFile.c_str(), ZIP_RDONLY, &error);
  if (!opened) throw FileSystem::EFileError("Could not open the office package " + zipFile + ": " + ZipErrorText(error));
  TZipArchive archive(opened);
  const std::string root = FileSystem::WithTrailingSlash(folder);
  FileSystem::EnsureRealDirectory(root);
  const zip_int64_t count = zip_get_num_entries(archive.Get(), 0);
  // Every name, kind, depth and stated size is checked before anything is written.
  std::vector<zip_uint64_t> sizes;
  unsigned long long total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive.Get(), i, ZIP_FL_ENC_GUESS);
    // A name libzip cannot deliver becomes empty and is refused by the next check.
    const std::string name = raw ? raw : "";
    if (UnsafeEntryName(name)) throw ECalcError("The office package holds an unsafe entry: " + name);
    if (std::count(name.begin(), name.end(), '/') > MaxEntryDepth)
      throw ECalcError("The office package holds an entry nested more than " + std::to_string(MaxEntryDepth) +
                       " folders deep.");
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // For entries made on Unix the upper 16 bits hold the file mode: 0x81A40000 gives 0100644, a
    // regular file, while a symbolic link has type S_IFLNK and is refused. Type 0 is accepted
    // because some writers store no file type.
    if (zip_file_get_external_attributes(archive.Get(), i, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
      const mode_t mode = attributes >> 16;
      const mode_t type = mode & S_IFMT;
      if (type != 0 && type != S_IFREG && type != S_IFDIR)
        throw ECalcError("The office package holds an unsafe entry: " + name);
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.Get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
      throw FileSystem::EFileError("Could not read " + name + " in the office package: " +
                                   zip_strerror(archive.Get()));
    sizes.push_back(stat.size);
    total += stat.size;
    // The single size is tested as well because the sum can wrap around: a total of 10 plus a
    // stated size of 2^64 - 5 would come out as 5.
    if (stat.size > maxBytes || total > maxBytes) throw ECalcError("The office package is too large to unpack.");
  }
  std::vector<char> buffer(65536);
  for (zip_int64_t i = 0; i < count; ++i) {
    // The first pass has refused missing and empty names, so neither this conversion nor
    // name.back() can meet one.
    const std::string name = zip_get_name(archive.Get(), i, ZIP_FL_ENC_GUESS);
    const std::string path = root + name;
    // A trailing slash marks a folder entry, which has no contents to extract.
    if (name.back() == '/') {
      FileSystem::EnsureRealDirectory(path);
      continue;
    }
    // Archives need not list their folders, so the parent is created from the file's own path.
    FileSystem::EnsureRealDirectory(fs::path(path).parent_path().string());
    zip_file_t* entry = zip_fopen_index(archive.Get(), i, 0);
    if (!entry)
      throw FileSystem::EFileError("Could not read " + name + " in the office package: " +
                                   zip_strerror(archive.Get()));
    // O_EXCL refuses an existing path, links included, so nothing is overwritten. A name that
    // occurs twice in the archive fails here, as does a file left in the folder from an earlier
    // run.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Saved before zip_fclose can change errno.
      const int err = errno;
      zip_fclose(entry);
      throw FileSystem::EFileError("Could not unpack " + name + " from the office package: " + std::strerror(err));
    }
    // The stream stops at the stated size: an entry that inflates to more is refused there.
    const zip_uint64_t stated = sizes[static_cast<std::size_t>(i)];
    zip_uint64_t written = 0;
    std::string failure;
    bool overrun = false;
    for (;;) {
      const zip_int64_t got = zip_fread(entry, buffer.data(), buffer.size());
      if (got < 0) {
        failure = zip_file_strerror(entry);
        break;
      }
      if (got == 0) break;
      // `written` never exceeds `stated`, so the subtraction cannot wrap. With 100 stated and 60
      // written, a block of 50 is more than the 40 left and is not written.
      if (static_cast<zip_uint64_t>(got) > stated - written) {
        overrun = true;
        break;
      }
      if (!WriteAllBytes(fd, buffer.data(), static_cast<std::size_t>(got))) {
        failure = std::strerror(errno);
        break;
      }
      written += static_cast<zip_uint64_t>(got);
    }
    // Errors in the loop are only noted, so that both the entry and the descriptor are closed here
    // before anything is thrown.
    zip_fclose(entry);
    if (::close(fd) != 0 && failure.empty() && !overrun) failure = std::strerror(errno);
    if (overrun) throw ECalcError("The office package entry " + name + " holds more than its stated size.");
    if (!failure.empty())
      throw FileSystem::EFileError("Could not unpack " + name + " from the office package: " + failure);
  }
}

void ZipPackageFolder(const std::string& folder, const std::string& zipFile, bool mimetypeFirst) {
  int error = 0;
  // ZIP_TRUNCATE ignores the entries of an existing archive, so none of them are carried over into
  // the new one.
  zip_t* opened = zip_open(zipFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!opened)
    throw FileSystem::EFileError("Could not create the office package " + zipFile + ": " + ZipErrorText(error));
  TZipArchive archive(opened);
  const std::string root = FileSystem::WithTrailingSlash(folder);
  // OpenDocument readers recognise the format from an uncompressed "mimetype" at the start of the
  // archive, so it is added before the other files.
  if (mimetypeFirst) {
    const std::string path = root + "mimetype";
    zip_source_t* source = zip_source_file(archive.Get(), path.c_str(), 0, -1);
    const zip_int64_t index = source ? zip_file_add(archive.Get(), "mimetype", source, 0) : -1;
    if (index < 0) {
      if (source) zip_source_free(source);
      throw FileSystem::EFileError("Could not add " + path + " to the office package");
    }
    zip_set_file_compression(archive.Get(), static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // The flag is passed on so that "mimetype" is not added again; libzip refuses a second entry of
  // the same name.
  AddFolderEntries(archive.Get(), root, "", mimetypeFirst);
  archive.Close(zipFile);
}

void SetCoreProperties(const std::string& fileName, const std::string& containerName,
                       const std::string& creatorElement, const TDocumentMetadata& meta) {
  pugi::xml_document doc;
  LoadXmlDocument(doc, fileName);
  pugi::xml_node root = doc.document_element();
  pugi::xml_node container = containerName.empty() ? pugi::xml_node() : FindChildElement(root, containerName);
  // Formats that keep the properties directly below the root take this path, as does a part
  // without the named container.
  if (!container) container = root;
  // Existing text is replaced, and an empty title or author leaves its element present but empty.
  EnsureChildElement(container, "dc:title").text().set(ToDOMString(meta.Title).c_str());
  EnsureChildElement(container, creatorElement).text().set(ToDOMString(meta.Author).c_str());
  SaveXmlDocument(doc, fileName);
}

// Unpacks, works out the geometry, lets one restyler edit the parts on disk, then packs them. The
// archive is replaced only by the last step, so an error before it leaves `package` as it was.
void ApplyOfficeTemplate(const std::string& package, const std::string& packageDir,
                         const std::string& documentPath, const std::string& workDir,
                         const TDocumentOptions& options, const TDocumentMetadata& meta, bool landscape) {
  TOfficePageGeometry page;
  page.PackageFolder = FileSystem::WithTrailingSlash(packageDir);
  FileSystem::EnsureRealDirectory(page.PackageFolder);
  UnzipPackage(package, page.PackageFolder);

  // A4 in millimetres, with the sides swapped for landscape.
  page.PageWidthMm = landscape ? 297 : 210;
  page.PageHeightMm = landscape ? 210 : 297;

  if (!options.HeaderImage.empty()) {
    // The trailing slash makes the prefix test below respect folder borders: "/docs/" does not
    // match "/docs-old/logo.png".
    const std::string documentFolder = FileSystem::WithTrailingSlash(fs::path(FileSystem::ExpandFileName(documentPath)).parent_path().string());
    const std::string fullPath = FileSystem::ExpandFileName(documentFolder + options.HeaderImage);
    // As written and with links resolved, like the other image paths: a link inside the folder
    // must not bring a file from outside it into the package.
    if (fullPath.compare(0, documentFolder.size(), documentFolder) != 0 ||
        !docfiles::ResolvedInside(fullPath, documentFolder))
      throw ECalcError("Header image is outside the document folder.");
    if (!FileSystem::StatPath(fullPath, true).IsRegular)
      throw ECalcError("Header image not found: " + options.HeaderImage);
    if (const std::string size = docfiles::OversizedImage(fullPath); !size.empty())
      throw ECalcError("Header image is too large: " + size);
    page.LogoFile = PrepareOfficeImage(fullPath, workDir, true);
    int width = 1, height = 1;
    OfficeImagePixelSize(page.LogoFile, width, height);
    // Keeps the divisions below defined if a size of zero is reported.
    width = std::max(width, 1);
    height = std::max(height, 1);
    // The smaller ratio fits the logo into the box without distortion: 400 x 100 pixels in 60 x 20
    // mm gives min(0.15, 0.2) = 0.15, so 60 x 15 mm. Small images are enlarged in the same way.
    const double scale = std::min(options.HeaderImageWidth / width, options.HeaderImageHeight / height);
    page.LogoWidthMm = width * scale;
    page.LogoHeightMm = height * scale;
  }

  const bool headerLines = std::any_of(options.HeaderLines.begin(), options.HeaderLines.end(),
                                       [](const std::string& line) { return !line.empty(); });
  page.TopMarginMm = options.MarginTop;
  if (!page.LogoFile.empty() || headerLines) {
    // Points become millimetres through 25.4 / 72. A 10 point font gives 10 * 3 * 1.5 = 45 points,
    // or 15.875 mm.
    const long double headerHeight =
        static_cast<long double>(options.Fonts[dsHeader].Size) * 3 * 1.5L * 25.4L / 72;
    // Text and logo share the height, so the taller one counts; without a logo its height is 0.
    // The 15.875 mm above need 25.875 mm, but a 20 mm logo raises that to 30 mm.
    const long double needed = std::max<long double>(headerHeight, page.LogoHeightMm) + 10;
    // The margin can only grow: one of 20 mm becomes 25.875 mm, one of 30 mm stays.
    page.TopMarginMm = static_cast<double>(std::max<long double>(options.MarginTop, needed));
  }
  page.BottomMarginMm = options.MarginBottom;
  if (!options.FooterLines[0].empty() || !options.FooterLines[1].empty()) {
    // The same conversion with factor 2: a 10 point font gives 30 points, or 10.583 mm, and needs
    // 20.583 mm with the 10 mm added.
    const long double footerHeight =
        static_cast<long double>(options.Fonts[dsFooter].Size) * 2 * 1.5L * 25.4L / 72 + 10;
    page.BottomMarginMm = static_cast<double>(std::max<long double>(options.MarginBottom, footerHeight));
  }

  const bool docx = LowerExtension(package) == ".docx";
  if (docx) RestyleDocxPackage(page, options, meta, landscape);
  else RestyleOdtPackage(page, options, meta, landscape);

  // Packs what the restyler saved to disk, so its parts must be written by now. Only the ODT
  // branch asks for a leading "mimetype".
  ZipPackageFolder(page.PackageFolder, package, !docx);
}
