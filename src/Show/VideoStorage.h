#pragma once

// How a show keeps a reference film: where it is, or copied into the show package.
enum class VideoStorage { linked, embedded };
