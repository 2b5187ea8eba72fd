// Every platform namespace the runtime surface is written over.
#pragma once

#include "windows_devices_bluetooth.hpp"
#include "windows_devices_bluetooth_advertisement.hpp"
#include "windows_devices_bluetooth_genericattributeprofile.hpp"
#include "windows_devices_radios.hpp"
#include "windows_foundation.hpp"
#include "windows_foundation_collections.hpp"
#include "windows_storage_streams.hpp"
