// A paint device that records what is painted on it: the text of every
// drawn text item, page by page, with its position. The grids' printing
// paints onto it exactly as onto a printer.
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QTransform>
#include <QStringList>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace fyn::testing {

struct TTextRun {
  QPointF pos;
  QString text;
};

class TRecordingEngine : public QPaintEngine {
 public:
  explicit TRecordingEngine(std::vector<std::vector<TTextRun>>* pages) : QPaintEngine(), pages_(pages) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& state) override {
    if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
  void drawRects(const QRectF*, int) override {}
  void drawRects(const QRect*, int) override {}
  void drawLines(const QLineF*, int) override {}
  void drawLines(const QLine*, int) override {}
  void drawEllipse(const QRectF&) override {}
  void drawPoints(const QPointF*, int) override {}
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    pages_->back().push_back({transform_.map(p), item.text()});
  }
  Type type() const override { return QPaintEngine::User; }

 private:
  std::vector<std::vector<TTextRun>>* pages_;
  QTransform transform_;
};

// An A4 page at 96 dots per inch.
class TRecordingDevice : public QPaintDevice {
 public:
  TRecordingDevice() : engine_(std::make_unique<TRecordingEngine>(&pages_)) { pages_.emplace_back(); }
  QPaintEngine* paintEngine() const override { return engine_.get(); }
  // Starts the next page; answers true as a printer does.
  bool NewPage() {
    pages_.emplace_back();
    return true;
  }
  int PageCount() const { return static_cast<int>(pages_.size()); }
  // The page's text runs joined into lines, top to bottom, runs of one line
  // (the same baseline) left to right and separated by " | ".
  QStringList Lines(int page) const {
    std::map<int, std::vector<TTextRun>> rows;
    for (const TTextRun& run : pages_.at(page)) rows[qRound(run.pos.y())].push_back(run);
    QStringList lines;
    for (auto& [y, runs] : rows) {
      std::sort(runs.begin(), runs.end(), [](const TTextRun& a, const TTextRun& b) { return a.pos.x() < b.pos.x(); });
      QStringList texts;
      for (const TTextRun& r : runs) texts.append(r.text);
      lines.append(texts.join(QStringLiteral(" | ")));
    }
    return lines;
  }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return 794;
      case PdmHeight: return 1123;
      case PdmWidthMM: return 210;
      case PdmHeightMM: return 297;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmNumColors: return INT_MAX;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  std::vector<std::vector<TTextRun>> pages_;
  std::unique_ptr<TRecordingEngine> engine_;
};

}  // namespace fyn::testing
