#pragma once

#include <memory>
#include <vector>

#include "Palette.h"

namespace GIFMaker {

class MMCQImpl;

// Modified median cut colour quantizer. Colours are counted in a histogram of
// 6 bits of red, 6 of green and 5 of blue; the colour space is split into
// boxes at the median of the most populous box (population times volume once
// 60 percent of the boxes exist), each box gives one table colour, and every
// histogram cell maps to the index of its box.
//
// Calls out of the Clear / AddEntry / CreatePalette / lookup order stop the
// program with an assertion report.
class MMCQ final : public IPalette {
 public:
  MMCQ();
  ~MMCQ();
  MMCQ(const MMCQ&) = delete;
  MMCQ& operator=(const MMCQ&) = delete;

  void Clear() override;
  bool WantsSampleEntries() const override { return true; }
  void AddEntry(BGRA const& color) override;
  void CreatePalette(int maxColors) override;
  std::vector<BGRA> Palette() const override;
  BGRA PaletteColorAtIndex(int index) const override;
  int PaletteValFor(BGRA const& color) const override;
  BGRA ConvertColor(BGRA const& color) const override;
  void AddEntries(BGRA const& color, int count) override;

  // The same as the colour forms, with the components given directly.
  void AddEntry(int r, int g, int b);
  int PaletteValFor(int r, int g, int b) const;

 private:
  std::unique_ptr<MMCQImpl> _Impl;
};

}  // namespace GIFMaker
