// The public calls: the library is built with hidden visibility, and only
// definitions marked ORVEN_EXPORT leave it.
#pragma once

#define ORVEN_EXPORT extern "C" __attribute__((visibility("default")))
