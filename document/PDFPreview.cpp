#include "document/PDFPreview.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

#include "interpreter/FileSystem.h"

namespace {

// The parts of GLib's GError that are read here.
struct TGError {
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
using TCairoSurfaceWriteToPng = int (*)(void* surface, const char* fileName);

constexpr int CairoFormatArgb32 = 0;
constexpr int CairoStatusSuccess = 0;
constexpr std::size_t MaxPdfSize = 2147483647u;

const char* const MissingLibrariesMessage =
    "Native PDF preview requires Cairo and libpoppler-glib8t64 (or libpoppler-glib8 on older systems).";

struct TPreviewLibrary {
  bool Loaded = false;
  void* Poppler = nullptr;
  void* Cairo = nullptr;
  void* GObject = nullptr;
  void* GLib = nullptr;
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
  TCairoSurfaceWriteToPng SurfaceWriteToPng = nullptr;
};

std::mutex LibraryLock;
TPreviewLibrary Library;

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
    if (Error) Library.ErrorFree(Error);
  }
};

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
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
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
  Bind(Library.SurfaceWriteToPng, Library.Cairo, "cairo_surface_write_to_png");
  Library.Loaded = true;
}

void PDFPreviewTesting::SetLibraryNames(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> guard(LibraryLock);
  Library.NamesOverride = names;
  Library.Loaded = false; // the handles stay open; dlopen counts references
}

TPDFPreview::TPDFPreview(const std::string& fileName) {
  LoadPreviewLibraries();

  FileSystem::TFileStamp stamp = FileSystem::StatPath(fileName, true);
  if (stamp.Exists && stamp.IsRegular && static_cast<std::uint64_t>(stamp.Size) > MaxPdfSize)
    throw EPDFPreviewError("The PDF is too large for the preview library.");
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
  Document = Library.DocumentNewFromData(Stream.data(), static_cast<int>(Stream.size()), nullptr, &error.Error);
  if (!Document) {
    std::string message = error.Error && error.Error->Message && *error.Error->Message
                              ? std::string(error.Error->Message)
                              : std::string("Could not open the preview PDF.");
    Release();
    throw EPDFPreviewError(message);
  }
}

TPDFPreview::~TPDFPreview() { Release(); }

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
    if (!page) continue;
    Library.PageGetSize(page, &sizes[static_cast<std::size_t>(i)].Width, &sizes[static_cast<std::size_t>(i)].Height);
    Library.ObjectUnref(page);
  }
  return sizes;
}

void TPDFPreview::RenderPage(int pageNo, int dpi, const std::string& pngFile) const {
  if (pageNo < 1 || pageNo > Library.DocumentGetNPages(Document))
    throw EPDFPreviewError("Preview page out of range.");
  if (dpi < 36 || dpi > 288) throw EPDFPreviewError("Preview resolution out of range.");

  void* page = Library.DocumentGetPage(Document, pageNo - 1);
  if (!page) throw EPDFPreviewError("Preview page out of range.");
  double width = 0;
  double height = 0;
  Library.PageGetSize(page, &width, &height);
  auto pixels = [dpi](double points) {
    double exact = std::ceil(dpi * points / 72.0);
    if (!(exact >= 1)) return 1;
    return exact > 1e6 ? 1000000 : static_cast<int>(exact);
  };
  int pixelWidth = pixels(width);
  int pixelHeight = pixels(height);

  void* surface = Library.ImageSurfaceCreate(CairoFormatArgb32, pixelWidth, pixelHeight);
  if (Library.SurfaceStatus(surface) != CairoStatusSuccess) {
    Library.SurfaceDestroy(surface);
    Library.ObjectUnref(page);
    throw EPDFPreviewError("Not enough memory for this preview resolution.");
  }
  void* cairo = Library.Create(surface);
  Library.SetSourceRgb(cairo, 1, 1, 1);
  Library.Paint(cairo);
  Library.Scale(cairo, dpi / 72.0, dpi / 72.0);
  Library.PageRender(page, cairo);
  Library.Destroy(cairo);

  int status = Library.SurfaceWriteToPng(surface, pngFile.c_str());
  Library.SurfaceDestroy(surface);
  Library.ObjectUnref(page);
  if (status != CairoStatusSuccess) throw EPDFPreviewError("Could not save the preview page.");
}
