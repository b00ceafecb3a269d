#include "MMCQ.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <queue>

#include "Assert.h"

namespace GIFMaker {

// Histogram precision: 6 bits of red, 6 of green, 5 of blue.
constexpr int kRedCells = 64;
constexpr int kGreenCells = 64;
constexpr int kBlueCells = 32;

// A box of histogram cells; every range is half-open [low, high).
struct VBox {
  int32_t redLow, redHigh, greenLow, greenHigh, blueLow, blueHigh;
};

enum class Axis { Red, Green, Blue };

// The cells of a 64 x 64 x 32 colour space with a border of zeros at index 0
// of each dimension while they hold counts. Counts are unsigned so that the
// inclusion-exclusion sums stay exact (modulo 2^32) for any frame up to
// 65535 x 65535 pixels.
class ColorArray {
 public:
  enum Mode { HISTOGRAM = 0, CUMULATIVE_HISTOGRAM = 1, PALETTE_LOOKUP = 2 };

  void Clear() {
    std::memset(_Cells, 0, sizeof _Cells);
    _Mode = HISTOGRAM;
  }

  void AddEntry(int r, int g, int b, uint32_t count = 1) {
    GIFMAKER_ASSERT(_Mode == HISTOGRAM);
    _Cells[(r >> 2) + 1][(g >> 2) + 1][(b >> 3) + 1] += count;
  }

  // Each cell [r][g][b] becomes the number of samples whose red cell < r,
  // green cell < g and blue cell < b: three running sums, one per axis.
  void ConvertToCumulativeHistogram() {
    GIFMAKER_ASSERT(_Mode == HISTOGRAM);
    for (int r = 1; r <= kRedCells; ++r)
      for (int g = 1; g <= kGreenCells; ++g)
        for (int b = 1; b <= kBlueCells; ++b) _Cells[r][g][b] += _Cells[r][g][b - 1];
    for (int r = 1; r <= kRedCells; ++r)
      for (int g = 1; g <= kGreenCells; ++g)
        for (int b = 1; b <= kBlueCells; ++b) _Cells[r][g][b] += _Cells[r][g - 1][b];
    for (int r = 1; r <= kRedCells; ++r)
      for (int g = 1; g <= kGreenCells; ++g)
        for (int b = 1; b <= kBlueCells; ++b) _Cells[r][g][b] += _Cells[r - 1][g][b];
    _Mode = CUMULATIVE_HISTOGRAM;
  }

  int64_t VBoxPopulation(const VBox& v) const {
    GIFMAKER_ASSERT(_Mode == CUMULATIVE_HISTOGRAM);
    const int r0 = v.redLow, r1 = v.redHigh, g0 = v.greenLow, g1 = v.greenHigh;
    const int b0 = v.blueLow, b1 = v.blueHigh;
    const uint32_t sum = _Cells[r1][g1][b1] - _Cells[r0][g1][b1] - _Cells[r1][g0][b1] -
                         _Cells[r1][g1][b0] + _Cells[r0][g0][b1] + _Cells[r0][g1][b0] +
                         _Cells[r1][g0][b0] - _Cells[r0][g0][b0];
    return sum;
  }

  // Writes a table index into every cell the box covers. Once all boxes are
  // painted the array is a lookup from colour cell to index.
  void Paint(const VBox& v, int index) {
    for (int r = v.redLow; r < v.redHigh; ++r)
      for (int g = v.greenLow; g < v.greenHigh; ++g)
        for (int b = v.blueLow; b < v.blueHigh; ++b) _Cells[r][g][b] = index;
  }

  void FinishPainting() { _Mode = PALETTE_LOOKUP; }

  int PaletteValue(int r, int g, int b) const {
    GIFMAKER_ASSERT(_Mode == PALETTE_LOOKUP);
    return static_cast<int>(_Cells[r >> 2][g >> 2][b >> 3]);
  }

 private:
  uint32_t _Cells[kRedCells + 1][kGreenCells + 1][kBlueCells + 1];
  Mode _Mode = HISTOGRAM;
};

class IVBoxComparer {
 public:
  virtual bool ComesBefore(VBox const& a, VBox const& b) const = 0;

 protected:
  ~IVBoxComparer() = default;
};

// Orders the box queue through a comparer, so that the comparer can change
// its key while the queue keeps its layout.
class VBoxComparator {
 public:
  explicit VBoxComparator(const IVBoxComparer* comparer) : _Comparer(comparer) {}
  bool operator()(VBox const& a, VBox const& b) const { return _Comparer->ComesBefore(a, b); }

 private:
  const IVBoxComparer* _Comparer;
};

class MMCQImpl final : public IVBoxComparer {
 public:
  MMCQImpl() : _Colors(new ColorArray), _Queue(VBoxComparator(this)) { Init(); }

  void Init() {
    _Colors->Clear();
    while (!_Queue.empty()) _Queue.pop();  // keeps the vector's storage
    _Queue.push(VBox{0, kRedCells, 0, kGreenCells, 0, kBlueCells});
    _Table.clear();
  }

  void AddEntry(int r, int g, int b, uint32_t count = 1) { _Colors->AddEntry(r, g, b, count); }

  void CreatePalette(int maxColors);

  int PaletteValFor(int r, int g, int b) const { return _Colors->PaletteValue(r, g, b); }

  const std::vector<BGRA>& Table() const { return _Table; }

  bool ComesBefore(VBox const& a, VBox const& b) const override { return ValueOf(a) < ValueOf(b); }

 private:
  enum KeyMode { kPopulation = 0, kPopulationTimesVolume = 1 };

  int64_t ValueOf(const VBox& v) const;
  void RekeyQueue();
  void Split(const VBox& v);
  int Median(const VBox& v, Axis axis, int lo, int hi) const;
  BGRA ColorOf(const VBox& v) const;
  double MeanCell(const VBox& v, Axis axis, int64_t population) const;

  std::unique_ptr<ColorArray> _Colors;
  std::priority_queue<VBox, std::vector<VBox>, VBoxComparator> _Queue;
  std::vector<BGRA> _Table;
  int32_t _KeyMode = kPopulation;
};

namespace {

int64_t Volume(const VBox& v) {
  return int64_t{v.redHigh - v.redLow} * (v.greenHigh - v.greenLow) * (v.blueHigh - v.blueLow);
}

// The range of a box along one axis.
struct AxisRange {
  int32_t VBox::*low;
  int32_t VBox::*high;
};

AxisRange RangeOf(Axis axis) {
  switch (axis) {
    case Axis::Red: return {&VBox::redLow, &VBox::redHigh};
    case Axis::Green: return {&VBox::greenLow, &VBox::greenHigh};
    case Axis::Blue: break;
  }
  return {&VBox::blueLow, &VBox::blueHigh};
}

int Low(VBox const& v, Axis axis) { return v.*RangeOf(axis).low; }

int High(VBox const& v, Axis axis) { return v.*RangeOf(axis).high; }

// The box with its range on one axis replaced by [lo, hi).
VBox Narrowed(VBox v, Axis axis, int lo, int hi) {
  v.*RangeOf(axis).low = lo;
  v.*RangeOf(axis).high = hi;
  return v;
}

// The axis with the most cells; ties go to red, then green.
Axis LongestAxis(const VBox& v) {
  const int red = v.redHigh - v.redLow, green = v.greenHigh - v.greenLow;
  const int blue = v.blueHigh - v.blueLow;
  if (blue > red && blue > green) return Axis::Blue;
  if (green > red) return Axis::Green;
  return Axis::Red;
}

uint8_t ColorLevel(double meanCell, int levelsPerCell) {
  const double level = std::floor((meanCell + 0.499) * levelsPerCell + 0.5);
  // Only an empty box at the top of an axis (never met below 131,072 boxes)
  // would reach 256; keep such a colour white.
  return static_cast<uint8_t>(std::min(std::max(level, 0.0), 255.0));
}

}  // namespace

int64_t MMCQImpl::ValueOf(const VBox& v) const {
  if (Volume(v) <= 1) return -1;
  switch (_KeyMode) {
    case kPopulation: return _Colors->VBoxPopulation(v);
    case kPopulationTimesVolume: return _Colors->VBoxPopulation(v) * Volume(v);
  }
  GIFMAKER_ASSERT(false);
}

// Changes the key of every queued box: the queue is emptied in pop order and
// refilled in that order under the new key.
void MMCQImpl::RekeyQueue() {
  std::vector<VBox> boxes;
  boxes.reserve(_Queue.size());
  while (!_Queue.empty()) {
    boxes.push_back(_Queue.top());
    _Queue.pop();
  }
  _KeyMode = kPopulationTimesVolume;
  for (const VBox& v : boxes) _Queue.push(v);
}

// The cell below the plane that halves the box's population along the axis.
int MMCQImpl::Median(const VBox& v, Axis axis, int lo, int hi) const {
  const int64_t total = _Colors->VBoxPopulation(v);
  for (int m = lo + 1; m < hi; ++m) {
    const int64_t upper = _Colors->VBoxPopulation(Narrowed(v, axis, m, hi));
    if (2 * upper <= total) return m - 1;
  }
  return hi - 1;
}

void MMCQImpl::Split(const VBox& v) {
  const Axis axis = LongestAxis(v);
  const int lo = Low(v, axis), hi = High(v, axis);
  const int median = Median(v, axis, lo, hi);
  const int left = median - lo, right = hi - 1 - median;
  const int cut = right > left ? (hi + median) / 2 : (lo + median + 2) / 2;
  _Queue.push(Narrowed(v, axis, lo, cut));
  _Queue.push(Narrowed(v, axis, cut, hi));
}

double MMCQImpl::MeanCell(const VBox& v, Axis axis, int64_t population) const {
  const int lo = Low(v, axis), hi = High(v, axis);
  if (population <= 0) return (lo + hi - 1) / 2.0;
  int64_t weighted = 0;
  for (int k = lo; k < hi; ++k)
    weighted += k * _Colors->VBoxPopulation(Narrowed(v, axis, k, k + 1));
  return static_cast<double>(weighted) / static_cast<double>(population);
}

BGRA MMCQImpl::ColorOf(const VBox& v) const {
  const int64_t population = _Colors->VBoxPopulation(v);
  BGRA color;
  color.r = ColorLevel(MeanCell(v, Axis::Red, population), 4);
  color.g = ColorLevel(MeanCell(v, Axis::Green, population), 4);
  color.b = ColorLevel(MeanCell(v, Axis::Blue, population), 8);
  color.a = 255;
  return color;
}

void MMCQImpl::CreatePalette(int maxColors) {
  _Colors->ConvertToCumulativeHistogram();
  const int threshold = static_cast<int>(maxColors * 0.6);
  _KeyMode = kPopulation;
  for (int boxes = 1; boxes < maxColors; ++boxes) {
    if (boxes == threshold) RekeyQueue();
    const VBox v = _Queue.top();
    _Queue.pop();
    Split(v);
  }

  // All colours first: painting overwrites the cumulative counts they need.
  std::vector<VBox> boxes;
  boxes.reserve(_Queue.size());
  while (!_Queue.empty()) {
    boxes.push_back(_Queue.top());
    _Queue.pop();
  }
  _Table.clear();
  for (const VBox& v : boxes) _Table.push_back(ColorOf(v));
  for (size_t i = 0; i < boxes.size(); ++i) _Colors->Paint(boxes[i], static_cast<int>(i));
  _Colors->FinishPainting();
}

MMCQ::MMCQ() : _Impl(new MMCQImpl) {}

MMCQ::~MMCQ() = default;

void MMCQ::Clear() { _Impl->Init(); }

void MMCQ::AddEntry(BGRA const& color) { _Impl->AddEntry(color.r, color.g, color.b); }

void MMCQ::AddEntries(BGRA const& color, int count) {
  if (count > 0) _Impl->AddEntry(color.r, color.g, color.b, static_cast<uint32_t>(count));
}

void MMCQ::AddEntry(int r, int g, int b) {
  GIFMAKER_ASSERT(r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255);
  _Impl->AddEntry(r, g, b);
}

void MMCQ::CreatePalette(int maxColors) { _Impl->CreatePalette(maxColors); }

std::vector<BGRA> MMCQ::Palette() const { return _Impl->Table(); }

BGRA MMCQ::PaletteColorAtIndex(int index) const {
  const std::vector<BGRA>& table = _Impl->Table();
  GIFMAKER_ASSERT(index >= 0 && static_cast<size_t>(index) < table.size());
  return table[index];
}

int MMCQ::PaletteValFor(BGRA const& color) const {
  return _Impl->PaletteValFor(color.r, color.g, color.b);
}

int MMCQ::PaletteValFor(int r, int g, int b) const {
  GIFMAKER_ASSERT(r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255);
  return _Impl->PaletteValFor(r, g, b);
}

BGRA MMCQ::ConvertColor(BGRA const& color) const {
  return PaletteColorAtIndex(PaletteValFor(color));
}

}  // namespace GIFMaker
