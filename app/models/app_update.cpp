#include "models/app_update.h"

namespace velmora {

AppUpdateInfo AppUpdateInfo::fromJson(const Json& answer) {
    // Release notes may come as "message"; an empty "release_notes" still wins over it.
    const std::string_view notesKey =
        member(answer, "release_notes") != nullptr ? "release_notes" : "message";
    return {
        .versionName = memberText(answer, "version_name").value_or(QString()),
        .title = memberText(answer, "title").value_or(QStringLiteral("Velmora update available")),
        .releaseNotes = memberText(answer, notesKey).value_or(QString()),
        .downloadUrl = memberText(answer, "download_url").value_or(QString()),
        .forceUpdate = isTrue(member(answer, "force_update")),
    };
}

} // namespace velmora
