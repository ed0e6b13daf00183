#pragma once

// Moved to manager/ where every room can reach it; kept until the last include here is gone.
#include "manager/taggedlog.h"
