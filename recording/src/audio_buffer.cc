/*
 * Implements the three buffer kinds: posted channel arrays are mapped on demand and unmapped on
 * destruction, borrowed pointers are taken as they are, and track buffers go back to their track.
 */
#include "audio_buffer.h"

VarArrayAudioBuffer::VarArrayAudioBuffer(std::vector<pp::VarArrayBuffer> buffers)
    : arrayBuffers(std::move(buffers)) {
  channelCount = static_cast<int32_t>(arrayBuffers.size());
  // Four bytes per float sample, so a 512-byte channel gives 128 frames; no channels gives 0
  // frames.
  frames = arrayBuffers.empty() ? 0 : static_cast<int32_t>(arrayBuffers[0].ByteLength() / 4);
}

void VarArrayAudioBuffer::MapChannelData() {
  channelData.resize(arrayBuffers.size());
  for (size_t i = 0; i < arrayBuffers.size(); ++i)
    channelData[i] = static_cast<float*>(arrayBuffers[i].Map());
}

VarArrayAudioBuffer::~VarArrayAudioBuffer() {
  for (pp::VarArrayBuffer& buffer : arrayBuffers) buffer.Unmap();
}

RawPointerAudioBuffer::RawPointerAudioBuffer(int frames, const std::vector<float*>& channels) {
  this->frames = frames;
  channelData = channels;
  channelCount = static_cast<int32_t>(channels.size());
}

MediaStreamAudioBufferRef::~MediaStreamAudioBufferRef() {
  // A null buffer has nothing to give back.
  if (!buffer.is_null()) track.RecycleBuffer(buffer);
}
