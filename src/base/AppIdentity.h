#pragma once

namespace orvel
{

/** The application's name and version as the program reports them (window titles, crash
    reports, the update check). */
inline constexpr const char* applicationName = "Orvel";
inline constexpr const char* applicationVersion = "1.3.2";

/** The edition label sent with crash reports. */
inline constexpr const char* applicationEdition = "alpha";

/** The maker's addresses; placeholders until the maker's servers are fixed. Where users
    download the application: */
inline constexpr const char* productWebAddress = "https://orvel.example/download";
/** The online documentation, tried before the built-in manual. */
inline constexpr const char* documentationWebAddress = "https://orvel.example/docs";
/** The update manifest (ORVEL_UPDATE_MANIFEST_URL replaces it when present). */
inline constexpr const char* updateManifestAddress = "https://updates.orvel.example/alpha/orvel/version.json";
/** The crash-report receiver (ORVEL_CRASH_REPORT_URL replaces it when set and not empty). */
inline constexpr const char* crashReportAddress = "https://reports.orvel.example/crash";

} // namespace orvel
