#pragma once

#include <cstdint>
#include <vector>

namespace GIFMaker {

// One colour as it lies in a 32-bit BGRA pixel.
struct BGRA {
  uint8_t b = 0;
  uint8_t g = 0;
  uint8_t r = 0;
  uint8_t a = 0;
};

inline bool operator==(const BGRA& x, const BGRA& y) {
  return x.b == y.b && x.g == y.g && x.r == y.r && x.a == y.a;
}

// A colour table built from sample colours, with a lookup from any colour to
// the index of the entry that stands for it. Used in cycles: Clear, AddEntry
// any number of times, CreatePalette, then lookups.
//
// The owner destroys a palette as the class it made, never through this
// interface, hence the protected destructor.
class IPalette {
 public:
  // Forgets all samples and the table.
  virtual void Clear() = 0;
  // Whether the caller should feed sample colours at all.
  virtual bool WantsSampleEntries() const { return false; }
  virtual void AddEntry(BGRA const& color) = 0;
  // Builds a table of at most maxColors colours from the samples.
  virtual void CreatePalette(int maxColors) = 0;
  virtual std::vector<BGRA> Palette() const = 0;
  virtual BGRA PaletteColorAtIndex(int index) const = 0;
  virtual int PaletteValFor(BGRA const& color) const = 0;
  // The table colour that stands for a colour.
  virtual BGRA ConvertColor(BGRA const& color) const = 0;
  // Adds `count` samples of one colour: runs of a colour are common in
  // screen content, and a histogram can count them at once.
  virtual void AddEntries(BGRA const& color, int count) {
    for (int i = 0; i < count; ++i) AddEntry(color);
  }

 protected:
  ~IPalette() = default;
};

}  // namespace GIFMaker
