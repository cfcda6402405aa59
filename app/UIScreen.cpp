/*
 * Describes the back button reference as the component's single field.
 */
#include "app/UIScreen.h"

#include "platform/core/Schema.h"

namespace gh {

void UIScreen::Describe(SchemaBuilder<UIScreen>& s) { s.Field("backButton", &UIScreen::backButton); }

}  // namespace gh
