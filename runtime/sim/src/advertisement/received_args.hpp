// The objects a Received handler gets: the event arguments, the advertisement
// and its data sections, over one immutable advertisement shared by every
// watcher that reports it.
#pragma once

#include <memory>

#include <vostrel_rt/advertisement.hpp>
#include <vostrel_sim/advertisers.hpp>

namespace sim {

using SharedAdvertisement = std::shared_ptr<const vsim::Advertisement>;

// `rssi` is the strength this watcher reports (-127 for going out of range).
rt::Ref<rt::IBluetoothLEAdvertisementReceivedEventArgs> makeReceivedArgs(SharedAdvertisement advertisement,
                                                                         int16_t rssi);

}  // namespace sim
