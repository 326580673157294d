// Moved to platform/, next to the media session that publishes it; this name
// stays for code that still includes it from here.
#pragma once

#include "platform/media_item.h"
