#include "Playback/ReferenceVideo.h"

ReferenceVideo::ReferenceVideo(QObject* parent) : QObject(parent) {}

ReferenceVideo::~ReferenceVideo() = default;
