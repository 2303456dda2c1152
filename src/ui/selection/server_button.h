// The server cells of both selection controls. One hovered and one selected cell are shared by
// every server cell of both controls (ServerMarks, owned by the window that owns the controls).
#pragma once

#include <string>

#include "ui/skin/virtual_button.h"

namespace ui {

class ServerButton;

struct ServerMarks {
  ServerButton* hovered = nullptr;
  ServerButton* selected = nullptr;
};

// A cell of the region list: 106 × 25, the name centred over an 88 × 20 hover frame. Only the
// cell without its rightmost 22 pixels answers hover, clicks and double clicks. The hover frame
// stays until another cell is hovered.
class ServerButton : public VirtualButton {
 public:
  static constexpr int kInactiveRightWidth = 22;

  explicit ServerButton(ServerMarks& marks) : marks_(marks) {}
  ~ServerButton() override;

  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonDblClk(int x, int y) override;
  void Draw(uikit::Dc& dc) override;

  // false: neither hovered nor selected. true: the hovered and selected cell; a cell selected
  // before keeps its look (the remembered server may stand in both controls).
  void SetSelected(bool selected);
  bool IsSelected() const { return selected_; }
  bool InClickArea(int x, int y) const;

  void SetServerName(std::u16string name) { serverName_ = std::move(name); }
  const std::u16string& GetServerName() const { return serverName_; }
  void SetRegionName(std::u16string name) { regionName_ = std::move(name); }
  const std::u16string& GetRegionName() const { return regionName_; }

 protected:
  uikit::Color TextColor(uikit::Color normal) const;

 private:
  void TakeMark(ServerButton*& mark);
  void Invalidate() const;

  ServerMarks& marks_;
  bool selected_ = false;
  std::u16string serverName_;
  std::u16string regionName_;
};

// A cell of the recommended strip: 150 × 25, a bullet and the name centred together over a
// 149 × 20 hover frame.
class RecommendServerServerButton : public ServerButton {
 public:
  using ServerButton::ServerButton;
  void Draw(uikit::Dc& dc) override;
};

}  // namespace ui
