// Starting the user's mail program on an address and the web browser on a URL, through the
// roster (which bridges the platform's mail program and web browser to the desktop's default
// handlers). Addresses and URLs go as plain arguments, never through a shell.
#pragma once

#include <support/SupportDefs.h>

status_t launch_mailer(const char* address);
status_t launch_web_browser(const char* url);
