// The implementations linked into the program itself: for tests, and on
// systems where the program is not split.

#include "ondemand/implementations.h"

namespace quorva::ondemand {

Result<const Library*> library() { return &builtIn(); }

}  // namespace quorva::ondemand
