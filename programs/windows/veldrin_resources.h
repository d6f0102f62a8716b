// SPDX-License-Identifier: GPL-2.0-or-later
// Identifiers shared by Veldrin.exe's resources (veldrin.rc) and its code: the window that shows a
// listing too tall for a message box, and its controls.
#ifndef VELDRIN_RESOURCES_H
#define VELDRIN_RESOURCES_H

#define VELDRIN_LISTING_DIALOG 100
#define VELDRIN_LISTING_ICON 101
#define VELDRIN_LISTING_TEXT 102

#endif
