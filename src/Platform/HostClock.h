#pragma once

// The one clock of the transport, the click player and the film players: monotonic seconds.
namespace HostClock {

// Seconds since an arbitrary fixed origin; never goes backwards.
double now();

} // namespace HostClock
