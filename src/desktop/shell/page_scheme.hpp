// Serving the embedded page under the private scheme "app://main/".
//
// Every file of the built page is compiled into the executable; nothing is
// read from disk and nothing else can load. Each answer carries its
// Content-Type and a Content-Security-Policy that lets scripts, styles,
// fonts and images come from the page's own origin only and allows no
// connections at all.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace blandify::desktop {

inline constexpr std::string_view pageScheme = "app";
inline constexpr std::string_view pageOrigin = "app://main";
inline constexpr std::string_view pageStartURI = "app://main/index.html";

// Generated at build time from the page's folder: "/index.html" -> bytes.
const std::map<std::string, std::string_view>& pageAssets();

struct PageAsset {
    std::string_view bytes;
    std::string contentType;
};

// The asset a URI names ("app://main/" means "/index.html"); none for
// another scheme or host, a query-only difference aside, or an unknown file.
std::optional<PageAsset> findPageAsset(std::string_view uri);

// Whether uri is within the page's origin.
bool isPageURI(std::string_view uri);

// Whether uri is the page itself ("app://main/" or ".../index.html", with
// any query or fragment): the only place the view may navigate to, so a
// link or image of the page can never replace it.
bool isStartPageURI(std::string_view uri);

// The policy sent with every asset.
std::string_view pageContentSecurityPolicy();

}  // namespace blandify::desktop
