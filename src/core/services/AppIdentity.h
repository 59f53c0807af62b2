#pragma once

namespace orvel
{

/** The application's name and version as the program reports them (window titles, crash
    reports, the update check). */
inline constexpr const char* applicationName = "Orvel";
inline constexpr const char* applicationVersion = "1.3.2";

/** Where users download the application; a placeholder until the maker's page is fixed. */
inline constexpr const char* productWebAddress = "https://orvel.example/download";

} // namespace orvel
