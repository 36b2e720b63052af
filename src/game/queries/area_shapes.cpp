/*
 * Saves and loads both area shapes, each in a named section, with the same calls serving both
 * directions.
 */
#include "game/queries/area_shapes.h"

#include "object/persist_stream.h"

void TRectArea::Persist(CZRPersistStream& stream) {
    CZRPersistXMLSection section(stream, "RectArea");
    stream.PersistInt(left, "left");
    stream.PersistInt(top, "top");
    stream.PersistInt(right, "right");
    stream.PersistInt(bottom, "bottom");
}

void PersistCircleArea(CZRPersistStream& stream, TCircleArea& circle) {
    CZRPersistXMLSection section(stream, "CircleArea");
    stream.PersistInt(circle.x, "x");
    stream.PersistInt(circle.y, "y");
    stream.PersistInt(circle.r, "radius");
    // Must follow the three reads, since Make works from the loaded centre and radius.
    if (stream.IsLoading) circle = TCircleArea::Make(TPoint{circle.x, circle.y}, circle.r);
}
