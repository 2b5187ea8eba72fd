// The backend's entry points, loaded on first use from beside this library.
#pragma once

#include <vostrel_rt_backend/entries.hpp>

namespace vrt_dispatch {

// Null when no backend could be loaded; the reason went to standard error
// once.
const rt::backend::Entries* loadedBackend();

}  // namespace vrt_dispatch
