// VerticalStack: lets the texts among its object's children grow to the height they need (at a
// larger text size, or for a longer text) and pushes everything below them down by as much, so
// bigger text reflows instead of overlapping what follows.
//
// The children keep the places the scene gives them: a child's configured top (its offset from
// the stack's top edge) and height are taken as its design, and children whose configured tops
// are equal form one row (a label and the button beside it). Each row grows by the most that one
// of its members needs: a TextLabel child needs its PreferredHeight(); a child holding TextLabels
// stretched to its height (a button's label) needs each such label's PreferredHeight() plus the
// rest of its own height; a child carrying its own fitted stack (a card whose texts grow) needs
// the height that stack fits to. A row never shrinks below its design; each row moves down by
// the growth of all rows above it, so at the designed size nothing moves. Only active children
// anchored to the stack's top edge (both anchors' y at 1) take part; a child whose pivot is not
// at its top keeps its height and only moves. A child stretched over the stack's height (the
// list's scroll view under a screen's heading) keeps its foot, and its top goes down by the
// growth of the rows above it. With `fitContent` the stack's own height grows by the total
// growth too (the content of a scroll view, so it can scroll to the end). With `collapseHidden`
// a row whose members are all inactive takes no room: the rows below it move up by its designed
// height and the gap to the next row (an entry shown only to some users leaves no hole).
//
// Apply() places the children at once; the behaviour also applies each frame, before the frame
// is laid out and drawn. A child's design is taken the first time it is placed; Redesign() takes
// it again after the scene moved children itself. Main thread only.
#pragma once

#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Schema.h"

namespace gh {

class SceneObject;

class VerticalStack : public Behaviour {
 public:
  bool fitContent = false;
  bool collapseHidden = false;

  static void Describe(SchemaBuilder<VerticalStack>& s);

  void Apply();
  // The height Apply() last fitted this object to: its designed height plus the growth of its
  // rows (the designed height when nothing grew or before the first Apply()).
  float fittedHeight() const { return own_.sizeY + growth_; }
  void Redesign() { design_.clear(); }

 protected:
  void OnEachFrame() override { Apply(); }

 private:
  struct Design {
    const SceneObject* object;  // compared only, never followed: the child this was taken of
    float top;                  // offset of its top edge below the stack's top edge
    float height;
    float positionY;
  };
  struct OwnDesign {
    bool taken = false;
    float sizeY = 0;
  };

  // The height `child` needs for its texts (0 when it holds none); a child's own fitted stack is
  // applied first.
  static float Needed(SceneObject& child);
  // The least designed top below `top`, or `top` plus the tallest member of its row when it is
  // the last row.
  float NextTop(float top) const;
  void TakeDesign();

  std::vector<Design> design_;
  OwnDesign own_;
  float growth_ = 0;
};

}  // namespace gh
