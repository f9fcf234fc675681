// Poppler and cairo bound at first use, PDF pages drawn at a resolution and written as PNG through libpng.

#include "document/PDFPreview.h"

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <png.h>
#include <new>
#include <unistd.h>
#include <vector>

#include "base/FileSystem.h"

namespace {

// The parts of GLib's GError that are read here.
struct TGError {
  // The order and widths of these fields must match GLib's struct, because poppler hands back a
  // pointer to one and Message is read through it.
  std::uint32_t Domain;
  int Code;
  char* Message;
};

using TPopplerDocumentNewFromData = void* (*)(char* data, int length, const char* password, TGError** error);
using TPopplerDocumentGetNPages = int (*)(void* document);
using TPopplerDocumentGetPage = void* (*)(void* document, int index);
using TPopplerPageGetSize = void (*)(void* page, double* width, double* height);
using TPopplerPageRender = void (*)(void* page, void* cairo);
using TGObjectUnref = void (*)(void* object);
using TGErrorFree = void (*)(TGError* error);
using TCairoImageSurfaceCreate = void* (*)(int format, int width, int height);
using TCairoSurfaceDestroy = void (*)(void* surface);
using TCairoSurfaceStatus = int (*)(void* surface);
using TCairoCreate = void* (*)(void* surface);
using TCairoDestroy = void (*)(void* cairo);
using TCairoScale = void (*)(void* cairo, double sx, double sy);
using TCairoSetSourceRgb = void (*)(void* cairo, double red, double green, double blue);
using TCairoPaint = void (*)(void* cairo);
using TCairoSurfaceFlush = void (*)(void* surface);
using TCairoImageSurfaceCreateForData = void* (*)(unsigned char* data, int format, int width, int height, int stride);

// Values of cairo's enums, repeated as plain int because cairo's header is not included.
constexpr int CairoFormatArgb32 = 0;
constexpr int CairoStatusSuccess = 0;
// The largest 32-bit int: poppler takes the data length as int, so the cast of Stream.size() in
// the constructor cannot overflow.
constexpr std::size_t MaxPdfSize = 2147483647u;

const char* const MissingLibrariesMessage =
    "Native PDF preview requires Cairo and libpoppler-glib8t64 (or libpoppler-glib8 on older systems).";

// The entry points stay null until LoadPreviewLibraries has returned, so nothing may be called
// through them before that.
struct TPreviewLibrary {
  bool Loaded = false;
  void* Poppler = nullptr;
  void* Cairo = nullptr;
  void* GObject = nullptr;
  void* GLib = nullptr;
  // Matched by position: poppler, cairo, GObject, GLib. Fewer than four names count as missing
  // libraries; names after the fourth are opened but not used.
  std::vector<std::string> NamesOverride;

  TPopplerDocumentNewFromData DocumentNewFromData = nullptr;
  TPopplerDocumentGetNPages DocumentGetNPages = nullptr;
  TPopplerDocumentGetPage DocumentGetPage = nullptr;
  TPopplerPageGetSize PageGetSize = nullptr;
  TPopplerPageRender PageRender = nullptr;
  TGObjectUnref ObjectUnref = nullptr;
  TGErrorFree ErrorFree = nullptr;
  TCairoImageSurfaceCreate ImageSurfaceCreate = nullptr;
  TCairoSurfaceDestroy SurfaceDestroy = nullptr;
  TCairoSurfaceStatus SurfaceStatus = nullptr;
  TCairoCreate Create = nullptr;
  TCairoDestroy Destroy = nullptr;
  TCairoScale Scale = nullptr;
  TCairoSetSourceRgb SetSourceRgb = nullptr;
  TCairoPaint Paint = nullptr;
  TCairoSurfaceFlush SurfaceFlush = nullptr;
  TCairoImageSurfaceCreateForData ImageSurfaceCreateForData = nullptr;
};

std::mutex LibraryLock;
TPreviewLibrary Library;

// The cast to F checks nothing: the alias must agree with the library's real signature. A missing
// symbol throws before `entry` is assigned.
template <typename F>
void Bind(F& entry, void* library, const char* name) {
  void* address = nullptr;
  BindPreviewFunction(address, library, name);
  entry = reinterpret_cast<F>(address);
}

// Frees a GError poppler handed back, whatever happens after.
struct TErrorGuard {
  TGError* Error = nullptr;
  ~TErrorGuard() {
    // Error is set only after a load has succeeded, so ErrorFree is bound by then.
    if (Error) Library.ErrorFree(Error);
  }
};

// libpng requires that an error handler does not return. The jump lands at the setjmp in
// EncodePageRows, which then returns false.
void QuietPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietPngWarning(png_structp, png_const_charp) {}

// The rows of an opaque page (cairo's ARGB32 pixels, one 32-bit word each) as 8-bit RGB. Only
// plain values live here: libpng leaves by longjmp on an error.
bool EncodePageRows(png_structp png, png_infop info, std::FILE* file, const unsigned char* data, int width,
                    int height, int stride, unsigned char* row) {
  // Must come before the first libpng call that can fail, or the jump would have no valid target.
  // The row buffer belongs to the caller, so a jump skips no destructor.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    // The offset is computed in ptrdiff_t because it can exceed an int: at 32767 pixels a side the
    // stride is 131068 bytes and the last row starts at byte 4294574088.
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      // Shifting the word's value makes the result independent of byte order: 0xFF336699 gives
      // 0x33, 0x66, 0x99. The alpha byte is dropped, as the page was painted on opaque white.
      row[3 * x] = static_cast<unsigned char>(pixels[x] >> 16);
      row[3 * x + 1] = static_cast<unsigned char>(pixels[x] >> 8);
      row[3 * x + 2] = static_cast<unsigned char>(pixels[x]);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

// Writes the page as a PNG file with the fastest deflate level and no row filter: a preview page
// is written and read once, and the default level took most of the rasteriser's time. A file that
// could not be written whole is removed, so that it is not taken for a finished page.
bool WritePagePng(const TPDFPageImage& image, const std::string& pngFile) {
  // The "e" sets close-on-exec, so a program started meanwhile does not inherit the descriptor.
  std::FILE* file = std::fopen(pngFile.c_str(), "wbe");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietPngError, QuietPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<unsigned char> row(static_cast<std::size_t>(image.Width) * 3);
  // A null `info` means one of the two libpng structs could not be created; encoding is then
  // skipped and the file removed below.
  bool ok = info && EncodePageRows(png, info, file, reinterpret_cast<const unsigned char*>(image.Pixels.get()),
                                   image.Width, image.Height, 4 * image.Width, row.data());
  png_destroy_write_struct(&png, &info);
  // fclose stands first so that the file is closed even after a failed encode. Its result counts
  // too, since buffered bytes may reach a full disk only here.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) ::unlink(pngFile.c_str());
  return ok;
}

} // namespace

void BindPreviewFunction(void*& entry, void* library, const std::string& name) {
  entry = ::dlsym(library, name.c_str());
  if (!entry) throw EPDFPreviewError("PDF preview library function missing: " + name);
}

void LoadPreviewLibraries() {
  std::lock_guard<std::mutex> guard(LibraryLock);
  if (Library.Loaded) return;

  std::vector<std::string> names = Library.NamesOverride;
  if (names.empty())
    names = {"libpoppler-glib.so.8", "libcairo.so.2", "libgobject-2.0.so.0", "libglib-2.0.so.0"};
  std::vector<void*> handles;
  for (const std::string& name : names) {
    // RTLD_NOW resolves the library's undefined functions here, so a broken installation fails at
    // load and not in the middle of drawing.
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      // Gives back the references taken in this attempt, so a later retry starts from nothing.
      for (void* loaded : handles) ::dlclose(loaded);
      throw EPDFPreviewError(MissingLibrariesMessage);
    }
    handles.push_back(handle);
  }
  if (handles.size() < 4) {
    for (void* loaded : handles) ::dlclose(loaded);
    throw EPDFPreviewError(MissingLibrariesMessage);
  }
  Library.Poppler = handles[0];
  Library.Cairo = handles[1];
  Library.GObject = handles[2];
  Library.GLib = handles[3];

  Bind(Library.DocumentNewFromData, Library.Poppler, "poppler_document_new_from_data");
  Bind(Library.DocumentGetNPages, Library.Poppler, "poppler_document_get_n_pages");
  Bind(Library.DocumentGetPage, Library.Poppler, "poppler_document_get_page");
  Bind(Library.PageGetSize, Library.Poppler, "poppler_page_get_size");
  Bind(Library.PageRender, Library.Poppler, "poppler_page_render");
  Bind(Library.ObjectUnref, Library.GObject, "g_object_unref");
  Bind(Library.ErrorFree, Library.GLib, "g_error_free");
  Bind(Library.ImageSurfaceCreate, Library.Cairo, "cairo_image_surface_create");
  Bind(Library.SurfaceDestroy, Library.Cairo, "cairo_surface_destroy");
  Bind(Library.SurfaceStatus, Library.Cairo, "cairo_surface_status");
  Bind(Library.Create, Library.Cairo, "cairo_create");
  Bind(Library.Destroy, Library.Cairo, "cairo_destroy");
  Bind(Library.Scale, Library.Cairo, "cairo_scale");
  Bind(Library.SetSourceRgb, Library.Cairo, "cairo_set_source_rgb");
  Bind(Library.Paint, Library.Cairo, "cairo_paint");
  Bind(Library.SurfaceFlush, Library.Cairo, "cairo_surface_flush");
  Bind(Library.ImageSurfaceCreateForData, Library.Cairo, "cairo_image_surface_create_for_data");
  // Set last: if a Bind throws, Loaded stays false and the next call goes through the whole load
  // again.
  Library.Loaded = true;
}

void PDFPreviewTesting::SetLibraryNames(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> guard(LibraryLock);
  Library.NamesOverride = names;
  Library.Loaded = false; // the handles stay open; dlopen counts references
}

TPDFPreview::TPDFPreview(const std::string& fileName) {
  LoadPreviewLibraries();

  // Turns away an oversized file before any of it is read. The file may still grow after this
  // check, so the read below gets the same limit.
  FileSystem::TFileStamp stamp = FileSystem::StatPath(fileName, true);
  if (stamp.Exists && stamp.IsRegular && static_cast<std::uint64_t>(stamp.Size) > MaxPdfSize)
    throw EPDFPreviewError("The PDF is too large for the preview library.");
  // Cleared so that an old error is not reported for this read; if the read fails and errno is
  // still 0, EIO stands in.
  errno = 0;
  switch (FileSystem::ReadRegularFile(fileName, Stream, MaxPdfSize, true)) {
    case FileSystem::TReadStatus::Ok:
      break;
    case FileSystem::TReadStatus::TooLarge:
      Stream = std::string();
      throw EPDFPreviewError("The PDF is too large for the preview library.");
    case FileSystem::TReadStatus::Missing:
      throw EPDFPreviewError("Could not read " + fileName + ": " + std::strerror(ENOENT));
    case FileSystem::TReadStatus::NotRegular:
      throw EPDFPreviewError("Not a regular file: " + fileName);
    case FileSystem::TReadStatus::Failed: {
      int err = errno ? errno : EIO;
      throw EPDFPreviewError("Could not read " + fileName + ": " + std::strerror(err));
    }
  }

  TErrorGuard error;
  // Poppler keeps using these bytes without copying them, so Stream must not be changed while
  // Document exists.
  Document = Library.DocumentNewFromData(Stream.data(), static_cast<int>(Stream.size()), nullptr, &error.Error);
  if (!Document) {
    // The text is copied here because the guard frees the GError when the exception leaves the
    // constructor.
    std::string message = error.Error && error.Error->Message && *error.Error->Message
                              ? std::string(error.Error->Message)
                              : std::string("Could not open the preview PDF.");
    Release();
    throw EPDFPreviewError(message);
  }
}

TPDFPreview::~TPDFPreview() { Release(); }

// The document goes first, since it reads from Stream. Swapping with an empty string gives the
// memory back, which clear() need not do. Document is nulled, so a second call does nothing.
void TPDFPreview::Release() {
  if (Document) Library.ObjectUnref(Document);
  Document = nullptr;
  std::string().swap(Stream);
}

TPDFPageSizes TPDFPreview::GetPageSizes() const {
  int count = Library.DocumentGetNPages(Document);
  TPDFPageSizes sizes(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (int i = 0; i < count; ++i) {
    void* page = Library.DocumentGetPage(Document, i);
    // The entry of a page that cannot be opened stays 0 by 0, so index i still stands for page i +
    // 1.
    if (!page) continue;
    Library.PageGetSize(page, &sizes[static_cast<std::size_t>(i)].Width, &sizes[static_cast<std::size_t>(i)].Height);
    Library.ObjectUnref(page);
  }
  return sizes;
}

TPDFPageImage TPDFPreview::DrawPage(int pageNo, int dpi) const {
  if (pageNo < 1 || pageNo > Library.DocumentGetNPages(Document))
    throw EPDFPreviewError("Preview page out of range.");
  if (dpi < 36 || dpi > 288) throw EPDFPreviewError("Preview resolution out of range.");

  // Poppler counts pages from 0. The page is a raw reference, so each exit below has to release it
  // by hand.
  void* page = Library.DocumentGetPage(Document, pageNo - 1);
  if (!page) throw EPDFPreviewError("Preview page out of range.");
  double width = 0;
  double height = 0;
  Library.PageGetSize(page, &width, &height);
  // Points to whole pixels, rounded up so that no edge is cut: 595 points at 96 dpi are 793.33, so
  // 794. The negated test also turns NaN, zero and negative sizes into 1. The cap keeps the cast
  // within int, and is still far above CairoMaxSide, so such a page is refused below.
  auto pixels = [dpi](double points) {
    double exact = std::ceil(dpi * points / 72.0);
    if (!(exact >= 1)) return 1;
    return exact > 1e6 ? 1000000 : static_cast<int>(exact);
  };
  TPDFPageImage image;
  image.Width = pixels(width);
  image.Height = pixels(height);
  // Cairo draws into memory of ours, which outlives the surface (rows of ARGB32 pixels need no
  // padding). It refuses images wider or taller than this, so no memory is taken for them.
  constexpr int CairoMaxSide = 32767;
  if (image.Width > CairoMaxSide || image.Height > CairoMaxSide) {
    Library.ObjectUnref(page);
    throw EPDFPreviewError("Not enough memory for this preview resolution.");
  }
  try {
    // The words are left uninitialised; the white paint below fills them all.
    image.Pixels.reset(new std::uint32_t[static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height)]);
  } catch (const std::bad_alloc&) {
    Library.ObjectUnref(page);
    throw EPDFPreviewError("Not enough memory for this preview resolution.");
  }
  void* surface = Library.ImageSurfaceCreateForData(reinterpret_cast<unsigned char*>(image.Pixels.get()),
                                                    CairoFormatArgb32, image.Width, image.Height, 4 * image.Width);
  // On failure cairo returns a surface in an error state, not null, so it is checked by status and
  // still destroyed.
  if (Library.SurfaceStatus(surface) != CairoStatusSuccess) {
    Library.SurfaceDestroy(surface);
    Library.ObjectUnref(page);
    throw EPDFPreviewError("Not enough memory for this preview resolution.");
  }
  void* cairo = Library.Create(surface);
  // White is painted before the page because poppler draws no paper of its own; it also makes
  // every pixel opaque, which the PNG encoder relies on.
  Library.SetSourceRgb(cairo, 1, 1, 1);
  Library.Paint(cairo);
  // Poppler draws in points, so at 144 dpi the factor is 2. The true dpi is used, not the rounded
  // pixel size, so the proportions hold.
  Library.Scale(cairo, dpi / 72.0, dpi / 72.0);
  Library.PageRender(page, cairo);
  Library.Destroy(cairo);
  // Cairo may hold back drawing; after the flush the words in image.Pixels are complete and can be
  // read directly.
  Library.SurfaceFlush(surface);
  Library.SurfaceDestroy(surface);
  Library.ObjectUnref(page);
  return image;
}

void TPDFPreview::RenderPage(int pageNo, int dpi, const std::string& pngFile) const {
  // Drawing comes first, so a bad page number or resolution throws before pngFile is opened and an
  // existing file stays untouched.
  const TPDFPageImage image = DrawPage(pageNo, dpi);
  if (!WritePagePng(image, pngFile)) throw EPDFPreviewError("Could not save the preview page.");
}
