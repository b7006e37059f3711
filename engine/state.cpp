#include "engine/state.h"

namespace orven {

Engine engine;

}  // namespace orven
