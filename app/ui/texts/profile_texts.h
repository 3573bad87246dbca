#pragma once

#include "models/proxy_profile.h"

#include <QString>

namespace velmora {

// Where a profile's proxy is: its city, region and country code that are not
// blank, or "host:port" when it names none of them.
QString profilePlace(const ProxyProfile& profile);

// A profile row's third line: the protocol in capitals, marked when paused.
QString profileProtocolLine(const QString& protocol, bool paused);

// The active-profile banner's second line: the protocol in capitals and the state.
QString activeProfileStatusLine(const QString& protocol, bool paused);

// What a button of a profile row does.
enum class ProfileAction { Connect, Disconnect, Edit, Delete };

// The name a screen reader gives a row's button: the action and the profile it
// acts on ("Connect Office proxy"); "proxy" stands in for a blank name.
QString profileActionName(ProfileAction action, const QString& profileName);

// The delete confirmation's question for a profile.
QString deleteProxyQuestion(const QString& profileName);

// The colour a status pill takes; the theme names the colour of each.
enum class StatusTone { Paused, Active, Offline };

struct StatusPillLook {
    QString text;
    StatusTone tone = StatusTone::Offline;
    bool lit = false; // border and text take the tone's colour

    bool operator==(const StatusPillLook&) const = default;
};

// Paused before connecting before connected before offline.
StatusPillLook statusPill(bool isConnected, bool isConnecting, bool isPaused);

} // namespace velmora
