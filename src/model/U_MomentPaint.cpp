/*
 * Defines the one global PaintMoment pointer, null until code elsewhere sets it.
 */
#include "model/U_MomentPaint.h"

const TMomentPaint* PaintMoment = nullptr;
