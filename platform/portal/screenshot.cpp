// The Screenshot portal: one interactive request, its Response, and the PNG file named by the uri
// it hands back, read with libpng into the kit's layout.
#include "screenshot.h"

#include <gio/gio.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/portal/portal_bus.h"

namespace vxplat::portal {

namespace {

constexpr const char* kScreenshot = "org.freedesktop.portal.Screenshot";
constexpr uint32_t kInteractiveVersion = 2;  // the version that added the interactive option

// The interface's version; 0 where the portal does not answer or has no Screenshot interface.
uint32_t ScreenshotVersion(PortalBus& portal) {
    std::string error;
    GVariant* v = portal.Property(kScreenshot, "version", error);
    if (!v) return 0;
    const uint32_t version = g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(v) : 0;
    g_variant_unref(v);
    return version;
}

// The PNG at `path` as a 24-bit grab (rows bottom-up, blue, green, red; transparency laid over
// black, which a screenshot does not have).
GrabStatus ReadPng(const std::string& path, Grab& out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return GrabStatus::UnknownFormat;
    image.format = PNG_FORMAT_BGR;
    const uint64_t stride = (uint64_t(image.width) * 3 + 3) & ~uint64_t(3);
    if (!image.width || !image.height || stride * image.height > (uint64_t(1) << 31)) {
        png_image_free(&image);
        return GrabStatus::TooLarge;
    }
    out.width = image.width;
    out.height = image.height;
    out.bpp = 24;
    out.stride = uint32_t(stride);
    out.paletteRGB.clear();
    out.bits.assign(size_t(stride) * image.height, 0);
    // A negative row stride has libpng put the bottom row first in the buffer: the kit's rows run bottom-up.
    if (!png_image_finish_read(&image, nullptr, out.bits.data(), -png_int_32(stride), nullptr)) {
        png_image_free(&image);
        out = Grab();
        return GrabStatus::UnknownFormat;
    }
    return GrabStatus::Ok;
}

// Whether the portal wrote `path` into a folder kept for its own files, from which the file may be
// removed once read: a folder of the runtime directory or of the temporary folder that only we can
// enter, holding nothing else. A file in any other folder (GNOME's shell files its screenshots
// among the user's pictures) is left where it is.
bool PortalsOwnFile(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    const std::string dir = path.substr(0, slash);
    struct stat d {}, f {};
    if (::lstat(dir.c_str(), &d) != 0 || !S_ISDIR(d.st_mode) || d.st_uid != ::getuid() || (d.st_mode & 077)) return false;
    if (::lstat(path.c_str(), &f) != 0 || !S_ISREG(f.st_mode) || f.st_uid != ::getuid()) return false;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string parent = dir.substr(0, dir.rfind('/'));
    const bool temporary = parent == "/tmp" || (runtime && *runtime && parent == runtime);
    if (!temporary) return false;
    GDir* entries = g_dir_open(dir.c_str(), 0, nullptr);
    if (!entries) return false;
    int count = 0;
    while (g_dir_read_name(entries)) ++count;
    g_dir_close(entries);
    return count == 1;
}

}  // namespace

GrabStatus ProbeInteractiveScreenshot() {
    PortalBus portal;
    if (!portal.Connection()) return GrabStatus::NoSessionBus;
    return ScreenshotVersion(portal) >= kInteractiveVersion ? GrabStatus::Ok : GrabStatus::NoScreenshotPortal;
}

GrabStatus InteractiveScreenshot(uint32_t timeoutMs, Grab& out, std::string& detail, std::string& keptFile) {
    keptFile.clear();
    PortalBus portal;
    if (!portal.Connection()) {
        detail = portal.Error();
        return GrabStatus::NoSessionBus;
    }
    if (ScreenshotVersion(portal) < kInteractiveVersion) return GrabStatus::NoScreenshotPortal;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(TRUE));
    GVariant* results = nullptr;
    // No parent window: the request comes from a command or from a dialog that has left the screen.
    const uint32_t code = portal.Request(kScreenshot, "Screenshot", &options, [](GVariant* o) { return g_variant_new("(s@a{sv})", "", o); },
                                         timeoutMs, &results, detail);
    std::string uri;
    if (results) {
        const gchar* text = nullptr;
        if (g_variant_lookup(results, "uri", "&s", &text) && text) uri = text;
        g_variant_unref(results);
    }
    if (code == 1) return GrabStatus::Cancelled;
    if (code == kPortalGone) return GrabStatus::PortalGone;
    if (code == kNoAnswer) return GrabStatus::ScreenshotNoAnswer;
    // GNOME 48's portal answers the user's Escape in the shell's UI as it would a failure (2, no results).
    if (code != 0) return GrabStatus::ScreenshotEnded;
    gchar* file = uri.empty() ? nullptr : g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!file) {
        detail = "the portal named no local file: " + uri;
        return GrabStatus::ScreenshotFailed;
    }
    const std::string path = file;
    g_free(file);
    const GrabStatus st = ReadPng(path, out);
    if (PortalsOwnFile(path)) {
        ::unlink(path.c_str());
        ::rmdir(path.substr(0, path.rfind('/')).c_str());
    } else {
        keptFile = path;
    }
    return st;
}

}  // namespace vxplat::portal
