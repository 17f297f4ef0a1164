/*
 * Maps URIs of the page's origin to embedded bytes and a content type, and tells which URIs belong
 * to it. The start-page test and the asset lookup both pass isPageURI first, then drop origin,
 * query and fragment the same way, so they must change together.
 */
#include "desktop/shell/page_scheme.hpp"

#include <array>
#include <utility>

namespace blandify::desktop {

namespace {

std::string contentTypeFor(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
    }};
    // Whole endings are compared, case included, so "/data.json" passes over ".js" and matches
    // ".json".
    for (const auto& [suffix, type] : types)
        if (path.ends_with(suffix)) return std::string(type);
    return "application/octet-stream";
}

}  // namespace

bool isPageURI(std::string_view uri) {
    const std::string prefix = std::string(pageOrigin) + "/";
    return uri.starts_with(prefix) || uri == pageOrigin;
}

bool isStartPageURI(std::string_view uri) {
    if (!isPageURI(uri)) return false;
    // Cannot throw: isPageURI has shown that uri is at least as long as the origin.
    std::string_view path = uri.substr(pageOrigin.size());
    if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
    return path.empty() || path == "/" || path == "/index.html";
}

std::optional<PageAsset> findPageAsset(std::string_view uri) {
    if (!isPageURI(uri)) return std::nullopt;
    std::string_view path = uri.substr(pageOrigin.size());
    if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
    std::string key = path.empty() || path == "/" ? std::string("/index.html") : std::string(path);
    const auto& assets = pageAssets();
    auto found = assets.find(key);
    if (found == assets.end()) return std::nullopt;
    return PageAsset{found->second, contentTypeFor(key)};
}

std::string_view pageContentSecurityPolicy() {
    // 'self' is the scheme's own origin; nothing may connect anywhere, not
    // even back to it, so the page has no way to send anything out.
    return "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self'; "
           "connect-src 'none'; media-src 'none'; object-src 'none'; frame-src 'none'; worker-src 'none'; "
           "base-uri 'none'; form-action 'none'";
}

}  // namespace blandify::desktop
