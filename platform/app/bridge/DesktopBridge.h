// The desktop bridge: the platform's own applications stand for the Linux desktop's.
//
// - Tracker ("application/x-vnd.Be-TRAK"): B_REFS_RECEIVED (or paths as arguments) opens each
//   entry with the desktop's default application for its type (the freedesktop mimeapps.list
//   rules, through GIO); a folder opens in Corvale when it is installed. B_DELETE_PROPERTY with
//   the specifier "Trash" empties the user's freedesktop Trash on every mounted volume.
// - The mail program ("application/x-vnd.Be-MAIL"): its "mailto:" arguments go to the default
//   mailto: handler.
// - The web browser ("application/x-vnd.Be-NPOS"): URL arguments, and 'NPOP' messages with
//   "be:url", go to the default https handler (the URL's own scheme's for other schemes).
//
// Handlers are started directly (GIO expands the desktop entry's Exec line into an argument
// vector and starts it detached), never through a shell. Nothing to open with is an error
// (B_LAUNCH_FAILED_APP_NOT_FOUND), as is a message the stand-in does not know
// (B_BAD_VALUE). Messengers to the bridge carry a team of their
// own (kBridgeTeam) and are served synchronously in the sender's thread, so the sender gets
// the outcome as SendMessage's result (or as "error" in a B_REPLY when it asked for one).
// Private to the app kit.
#pragma once

#include <app/Message.h>
#include <app/Messenger.h>

#include <string>
#include <vector>

namespace BPrivate {
namespace bridge {

// Above any process id Linux gives out (at most 2^22).
constexpr team_id kBridgeTeam = 0x7fff0000;

bool is_bridged(const char* signature);
// A messenger to the stand-in for this signature; false when it is not one of them.
bool bridge_messenger(const char* signature, BMessenger* messenger);
bool is_bridge_target(const BMessenger& target);

status_t bridge_launch(const char* signature, const std::vector<std::string>& args,
    const std::vector<BMessage>& messages);
status_t bridge_send(const BMessenger& target, const BMessage& message, BMessage* reply);

// Opens each path with the desktop's default application for it.
status_t open_paths(const std::vector<std::string>& paths);
// Opens a URI with the default handler of scheme (the URI's own when scheme is null).
status_t open_uri(const std::string& uri, const char* scheme);
// Empties the freedesktop Trash of every mounted volume (the home one included).
status_t empty_trash();

} // namespace bridge
} // namespace BPrivate
