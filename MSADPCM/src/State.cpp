/*
 * Reads MS ADPCM block headers: StreamReader hands out little-endian int16 values in turn, and
 * State fills its step and two samples from them in the order the encoder writes them.
 */
#include "State.h"

#include "Check.h"

namespace MSADPCM {

int16_t StreamReader::ReadInt16() {
  MSADPCM_CHECK(_Pos + 2 <= _Size);
  // The cast sign-extends, so a high byte of 0xFF gives a negative value.
  const int16_t value = static_cast<int16_t>(_Data[_Pos] | _Data[_Pos + 1] << 8);
  _Pos += 2;
  return value;
}

void State::ReadFromMonoStream(StreamReader& reader) {
  _IDelta = reader.ReadInt16();
  _Sample1 = reader.ReadInt16();
  _Sample2 = reader.ReadInt16();
}

std::array<State, 2> State::ReadFromStereoStream(StreamReader& reader) {
  std::array<State, 2> states;
  for (State& s : states) s._IDelta = reader.ReadInt16();
  for (State& s : states) s._Sample1 = reader.ReadInt16();
  for (State& s : states) s._Sample2 = reader.ReadInt16();
  return states;
}

}  // namespace MSADPCM
