#include "platform/desktop_factory.h"
