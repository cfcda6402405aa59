// Loadscene: a button target that replaces the loaded scenes with another at once (no click, no
// wait). A name that is not one of the app's scenes is logged and changes nothing.
// Main thread only.
#pragma once

#include <string>

#include "platform/core/Behaviour.h"

namespace gh {

class Loadscene : public Behaviour {
 public:
  void LoadScene(std::string s);

  static void Describe(SchemaBuilder<Loadscene>& s);
};

}  // namespace gh
