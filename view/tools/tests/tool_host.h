// A view for the tool tests: a back buffer in a bitmap, the VEC image drawn
// into it like the real view paints, and records of everything the machine
// asks of its view (status texts, cursor, capture, zooms, selections).
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/image_dc.h"
#include "view/tools/vec_tools.h"

namespace toolstest {

// The background differs from white, so a white XOR figure shows.
constexpr platform::Color kBackground = platform::Rgb(40, 60, 80);

class TestHost final : public view::ToolHost {
 public:
  TestHost(int widthPixels, int heightPixels, double scale, int clientWidth, int clientHeight)
      : m_scale(scale), m_buffer(clientWidth, clientHeight, kBackground) {
    m_image.Load(widthPixels, heightPixels);
  }

  void Attach(view::ToolMachine& machine) { m_machine = &machine; }

  CVecImage& Image() override { return m_image; }
  bool HasRasterImage() const override { return m_hasRaster; }
  bool ShowVec() const override { return m_showVec; }
  void SetModifiedAndUpdateItems() override { ++m_modifiedCalls; }
  double Scale() override { return m_scale; }
  platform::Point ScrollPosition() const override { return m_scroll; }
  platform::Rect ClientRect() const override { return {0, 0, m_buffer.Width(), m_buffer.Height()}; }
  platform::Point CursorPosition() const override { return m_cursor; }
  std::unique_ptr<platform::Dc> OpenClientDc() override {
    return std::make_unique<platform::ImageDc>(m_buffer);
  }
  void ShowBackBuffer(platform::Rect) override { ++m_shown; }
  void RepaintRect(platform::Rect client) override {
    ++m_partialRepaints;
    Paint(m_buffer, client, true);
  }
  void RepaintAll() override {
    ++m_fullRepaints;
    Paint(m_buffer, ClientRect(), true);
  }
  void TakeFocus() override {}
  void CaptureMouse(bool capture) override { m_captured = capture; }
  void SetCursor(view::ToolCursor cursor) override { m_cursorShape = cursor; }
  void ShowStatusText(const std::string& text) override { m_statusText = text; }
  int ReadWidthBox() override { return m_widthBox; }
  void WriteWidthBox(int width) override { m_widthBox = std::clamp(width, 1, 30); }
  void ZoomToRectangle(platform::Rect logical) override { m_zoomRects.push_back(logical); }
  void SelectRectangle(int vx0, int vy0, int vx1, int vy1) override {
    m_selections.push_back({vx0, vy0, vx1, vy1});
  }

  // What the view's paint puts into `target` within `client`: background,
  // VEC image, highlight and the machine's figures.
  void Paint(platform::Bitmap& target, platform::Rect client, bool withMachine) {
    platform::ImageDc dc(target);
    dc.SetClipRect(client);
    dc.FillRect(client, kBackground);
    m_image.DrawAll(dc, -m_scroll.x, -m_scroll.y, m_scale, client);
    if (m_image.Highlight()) {
      m_image.DrawPicked(dc, m_scale, ClientRect(), m_scroll.x, m_scroll.y, 0);
    }
    if (withMachine && m_machine) m_machine->AfterPaint(dc, client);
  }
  // The whole window painted afresh, to compare the back buffer with.
  platform::Bitmap FreshPaint() {
    platform::Bitmap fresh(m_buffer.Width(), m_buffer.Height(), kBackground);
    Paint(fresh, ClientRect(), true);
    return fresh;
  }

  CVecImage m_image;
  double m_scale;
  platform::Point m_scroll;
  platform::Point m_cursor;
  platform::Bitmap m_buffer;
  view::ToolMachine* m_machine = nullptr;
  bool m_hasRaster = false;
  bool m_showVec = true;
  int m_modifiedCalls = 0;
  int m_shown = 0;
  int m_partialRepaints = 0;
  int m_fullRepaints = 0;
  bool m_captured = false;
  view::ToolCursor m_cursorShape = view::ToolCursor::Arrow;
  std::string m_statusText;
  int m_widthBox = 1;
  std::vector<platform::Rect> m_zoomRects;
  std::vector<platform::Rect> m_selections;
};

}  // namespace toolstest
