// A region header of the region list with its server cells below it, three to a row, and the
// header-less pseudo-region of the recommended strip, two to a row.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/selection/server_button.h"
#include "ui/skin/virtual_button.h"

namespace ui {

class RegionButton : public MouseStateButton {
 public:
  static constexpr int kServerWidth = 106;
  static constexpr int kServerHeight = 25;
  static constexpr int kColumns = 3;

  // The header when it lies inside the clip rectangle, then the cells when expanded.
  void Draw(uikit::Dc& dc) override;
  // The header with its name's rectangle and the cells below it.
  uikit::Rect DrawnArea() const override;

  virtual int GetWidth() const { return 112; }
  virtual int GetHeaderHeight() const { return 23; }
  // The area: the header and, when expanded, its rows of cells.
  virtual void UpdateArea();
  virtual void LayoutServers();

  // Expanding lays out and enables the cells; collapsing disables them.
  void SetExpanded(bool expanded);
  bool IsExpanded() const { return expanded_; }
  void SetText(std::u16string text) { text_ = std::move(text); }
  const std::u16string& GetText() const { return text_; }
  const uikit::Rect& GetArea() const { return area_; }
  // Moves the header (and its area) by dy pixels.
  void MoveBy(int dy);
  // The window the header and its cells draw in.
  void SetHostAll(uikit::Dialog* host);

  void AddServerButton(std::unique_ptr<ServerButton> button);
  // The first cell drawn under the point (the whole cell, enabled, inside its clip).
  ServerButton* FindServerAt(int x, int y) const;
  const std::vector<std::unique_ptr<ServerButton>>& Servers() const { return servers_; }

 protected:
  void DrawServers(uikit::Dc& dc);
  void PlaceServers(int top, int columns, int width);
  int ServerRows(int columns) const;
  void SetArea(const uikit::Rect& area) { area_ = area; }

 private:
  uikit::Rect TextRect() const;

  std::u16string text_;
  bool expanded_ = false;
  uikit::Rect area_;
  std::vector<std::unique_ptr<ServerButton>> servers_;
};

class RecommendServerRegionButton : public RegionButton {
 public:
  static constexpr int kServerWidth = 150;
  static constexpr int kColumns = 2;

  void Draw(uikit::Dc& dc) override;  // its cells only
  int GetHeaderHeight() const override { return 0; }
  // Both place the cells.
  void UpdateArea() override;
  void LayoutServers() override;
};

}  // namespace ui
