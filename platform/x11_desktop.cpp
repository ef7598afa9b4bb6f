#include "platform/x11_desktop.h"
