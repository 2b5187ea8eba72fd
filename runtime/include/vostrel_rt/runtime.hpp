// Everything the library may use of the runtime.
#pragma once

#include "activation.hpp"
#include "advertisement.hpp"
#include "async.hpp"
#include "base.hpp"
#include "bluetooth.hpp"
#include "gatt.hpp"
#include "property_value.hpp"
#include "radios.hpp"
#include "streams.hpp"
#include "win32.hpp"
