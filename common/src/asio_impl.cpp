// The one translation unit that compiles asio's implementation (ASIO_SEPARATE_COMPILATION).
// A standard header first: asio decides from the library's configuration macros whether it
// allocates with aligned_alloc, and this unit must decide as every other one does, or memory that
// inline code took with aligned_alloc is given back here with operator delete.
#include <cstddef>

#include <asio/impl/src.hpp>
