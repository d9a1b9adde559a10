/* Resource identifiers and the product version, shared by corvane.rc and the
 * C++ sources.  Kept C-preprocessor-only (no C++ outside the guarded block)
 * because windres runs this file through cpp as well. */
#ifndef CORVANE_RESOURCE_IDS_H
#define CORVANE_RESOURCE_IDS_H

/* Icon 1 is the lowest icon group ID, which Explorer shows for the .exe. */
#define IDI_CORVANE   1
#define CORVANE_ICON  IDI_CORVANE

/* The images the window draws, as premultiplied BGRA made from the PNGs of this folder by
 * cmake/png_to_bitmap.py (RCDATA): no image decoder runs before the first paint. */
#define IDB_HEADER_LOGO 101
#define IDB_HELP_LOGO   102

/* The one place the version lives: VERSIONINFO and any code that shows the
 * version use these.  corvane.manifest is plain XML and cannot include this
 * file, so its assemblyIdentity version has to be bumped alongside. */
#define CORVANE_VERSION_MAJOR 1
#define CORVANE_VERSION_MINOR 98
#define CORVANE_VERSION_PATCH 0
#define CORVANE_VERSION_BUILD 0
#define CORVANE_VERSION_STR   "1.98"
#define CORVANE_VERSION_WSTR  L"1.98"

#if defined(__cplusplus) && !defined(RC_INVOKED)
/* The strings cannot be built from the numbers portably in a .rc file, so at
 * least make sure they never drift apart. */
namespace corvane::resource_detail {
constexpr bool version_str_matches(const char* s, int major, int minor) {
    auto number = [&s]() {
        int v = 0;
        bool any = false;
        while (*s >= '0' && *s <= '9') { v = v * 10 + (*s++ - '0'); any = true; }
        return any ? v : -1;
    };
    if (number() != major || *s++ != '.') return false;
    return number() == minor && *s == '\0';
}
static_assert(version_str_matches(CORVANE_VERSION_STR, CORVANE_VERSION_MAJOR,
                                  CORVANE_VERSION_MINOR),
              "CORVANE_VERSION_STR does not match CORVANE_VERSION_MAJOR/MINOR");
}  // namespace corvane::resource_detail
#endif

#endif /* CORVANE_RESOURCE_IDS_H */
