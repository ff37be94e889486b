#pragma once

#include <QString>

// Web addresses and contact of the program (build settings with their defaults).
namespace config {

inline const QString HOST = QStringLiteral(TESSARIN_HOST);
inline const QString HOME_PAGE = QStringLiteral(TESSARIN_HOME_PAGE);
inline const QString HELP_URL = QStringLiteral(TESSARIN_HELP_URL);
inline const QString RELEASE_URL = QStringLiteral(TESSARIN_RELEASE_URL);
inline const QString FEEDBACK_URL = QStringLiteral(TESSARIN_FEEDBACK_URL);
inline const QString USER_AGREEMENT = QStringLiteral(TESSARIN_USER_AGREEMENT);
inline const QString PRIVACY_POLICY = QStringLiteral(TESSARIN_PRIVACY_POLICY);
inline const QString SUPPORT_EMAIL = QStringLiteral(TESSARIN_SUPPORT_EMAIL);
// The public source page of the weak-password list.
inline const QString Open_Source_Weak_Password = QStringLiteral(TESSARIN_WEAK_PASSWORD_SOURCE);
// Whether this build checks for updates at all (off in distribution packages).
inline constexpr bool update_check_built = TESSARIN_UPDATE_CHECK != 0;
// The first year of the copyright span; the last is the year the program started in.
inline constexpr int first_year = 2024;
int _year();

} // namespace config
