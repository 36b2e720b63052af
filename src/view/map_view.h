// map_view.h -- the one map view of a game: a rectangle moved over the projected map, which of
// its 16-pixel cells must be drawn again, the depth bins of its drawables, and the conversions
// between view and map coordinates.
//
// Coordinates: a map point (x, y) shows at the view point (x, ((y x 181) >> 8) - h), h the
// terrain height there (engine/core/view_projection.h). View rectangles are inclusive; one with
// right < left or bottom < top is empty.
//
// Dirty cells: the view rectangle is cut into cells of 16 x 16 pixels from its top-left corner,
// 128 columns and 75 rows (2048 x 1200 pixels, the largest play area); column c of a row is bit
// c % 32 of word c / 32 of the row's mask. Marking ORs masks into rows; CollectDirtyRects
// rebuilds rectangles from them by run extension, consuming what it returns. Parts of a larger
// rectangle beyond the last row and column are not tracked.
//
// Depth bins: every drawable (game/world/ports/visible.h) has one or more links (CZRZBinLink),
// each in one bin. Bins are drawn in ascending start depth; a bin that sorts keeps its links in
// order of key, then y ascending, then x descending. In a bin that does not sort the key is the
// negated depth and a link stays where it was put: at the front, so it is drawn behind those
// linked earlier.
//
// The view installs itself in the world's view port while it lives, and is reached by the view's
// drawables through GetMapView(). It owns the drawables still linked when it goes, and deletes
// those that left it when it moves. The view, its drawables and its dirty state are local to
// this computer: nothing synchronised reads them.
//
// Terrain is drawn through IZRViewBackground: without one installed the view paints a flat
// colour behind the drawables.
#pragma once

#include "engine/core/geometry.h"
#include "game/world/ports/view.h"
#include "view/zbins.h"

#include <cstdint>
#include <vector>

class CBitmap;
class CZRMapObj;
class CZRView;
class CZRVisible;
class CZRViewSurface;

struct TZBinHead {
    class CZRZBinLink* first = nullptr;
    class CZRZBinLink* last = nullptr;
};

// One drawable's place in a depth bin. Unlinks itself when destroyed.
class CZRZBinLink {
public:
    CZRZBinLink() = default;
    ~CZRZBinLink() { Unlink(); }
    CZRZBinLink(const CZRZBinLink&) = delete;
    CZRZBinLink& operator=(const CZRZBinLink&) = delete;

    // Into the current view's bin for the depth (the last bin whose start is at or below it; bin
    // 0 for a depth below every start), key set, at the front of the bin, the owner's position as
    // sort point, then sorted into place. Nothing without a view. A linked link moves.
    void Link(CZRVisible* owner, int32_t depth, int32_t layer);
    void Unlink();
    bool IsLinked() const { return bin != nullptr; }

    CZRZBinLink* next = nullptr;
    CZRZBinLink* prev = nullptr;
    CZRVisible* owner = nullptr;
    int32_t layer = 0;  // 0 for the first or only layer, -1 for extra links
    TZBinHead* bin = nullptr;
    int32_t x = 0, y = 0;  // sort point, view coordinates
    int32_t key = 0;
};

// Paints the terrain of a view rectangle (the back picture behind every drawable).
class IZRViewBackground {
public:
    virtual ~IZRViewBackground() = default;
    // The view moved to `rect`.
    virtual void SetViewRect(const TRect& rect) { (void)rect; }
    // Paints the surface's clip rectangle.
    virtual void Draw(CZRViewSurface& surface) = 0;
    // What it painted is stale (an overlay came or went): everything is painted anew.
    virtual void RedrawAll() {}
};

// A drawable walk in drawing order.
struct TZRVisibleIter {
    uint32_t bin = 0;
    CZRZBinLink* link = nullptr;
};

// The drawables a frame redraws, in drawing order, each beside the bounds its drawable had when
// the list was collected, and an index of them by 64-pixel squares of the view: DrawRect reaches
// only the drawables listed in the squares a rectangle covers and whose bounds meet it, instead
// of walking every collected drawable for every rectangle.
struct TZRDrawList {
    static constexpr int32_t kSquareShift = 6;
    std::vector<CZRZBinLink*> links;
    std::vector<TRect> bounds;     // one per link
    TRect view{0, 0, -1, -1};      // the view rectangle the squares cut
    int32_t columns = 0, rows = 0;  // squares
    std::vector<uint32_t> starts;  // squares + 1 offsets into `entries`, square by square in rows
    std::vector<uint32_t> entries;  // link indices, ascending within a square
    void clear() {
        links.clear();
        bounds.clear();
        starts.clear();
        entries.clear();
        columns = rows = 0;
    }
    size_t size() const { return links.size(); }
};

// The filter of GetObjectAt: true keeps the object.
using TZRPickFilter = bool (*)(CZRMapObj* object, void* user);

class CZRView : public IZRMapView {
public:
    static constexpr int32_t kCell = 16;
    static constexpr int32_t kColumns = 128;
    static constexpr int32_t kRows = 75;
    static constexpr int32_t kWords = kColumns / 32;
    static constexpr int32_t kMaxPendingRects = 512;
    // The flat colour behind the drawables while no terrain draws.
    static constexpr uint16_t kFlatColour = 0x1D4A;
    static constexpr uint16_t kFrameColour = 0x7FFF;

    // Empty rectangle, clean, the bins of "data/zbins.xml" (one bin of its own when the file has
    // none), bounds from the current map; installs itself in the view port.
    CZRView();
    // The same with `bins`, then Draw(rect) without a scroll bitmap.
    explicit CZRView(const TRect& rect, const TZBinDef* bins = nullptr);
    // Deletes every drawable still linked and leaves the view port.
    ~CZRView() override;
    CZRView(const CZRView&) = delete;
    CZRView& operator=(const CZRView&) = delete;

    // The view port.
    bool GetVisibleRect(TRect* rect) const override;
    void ShowRect(const TRect& rect) override { Draw(rect); }
    void InvalidateRect(const TRect& rect) override { MarkRect(rect); }
    void CentreOnMapPoint(TPoint p) override;
    // The zoom map, when it shows, makes its picture again at once.
    void RedrawZoomMap() override;
    uint32_t GetViewCellMask(int32_t left, int32_t top, int32_t right, int32_t bottom) const override;

    const TRect& GetVisibleRect() const { return m_View; }
    const TRect& GetBounds() const { return m_Bounds; }
    // Recomputes the bounds from the current map: left = map left, top = (map top x 181) >> 8,
    // right = map right - 32, bottom = ((map bottom x 181) >> 8) - 287. Without a map nothing
    // bounds the view.
    void UpdateBounds();
    // Takes the map's bounds when the view has none yet (it was made before its map).
    void UpdateBoundsIfUnknown();
    // The view rectangle widened by the tallest pictures that may reach into it from around
    // (512 pixels, 767 below), inside the bounds: objects and decorations there are looked at
    // when the view moves.
    TRect SearchRect() const;
    // Puts other bounds in place (a whole-map picture draws every part of the map through the
    // view); UpdateBounds puts the map's back.
    void SetBounds(const TRect& bounds) { m_Bounds = bounds; }

    // Moves the view to `rect` (left edge on a multiple of 4, shifted into the bounds), keeps the
    // pending damage, and marks what must be drawn again: with a scroll bitmap the overlap is
    // copied inside it (the view window's top edge at row `windowTop`) and only the strips that
    // came into view are marked, without one the whole rectangle. Drawables that left the view
    // are deleted. Draws no pixels of drawables.
    void Draw(const TRect& rect, CBitmap* scroll = nullptr, int32_t windowTop = 0);
    // Centres the view on a view point (kept inside the bounds) through Draw.
    void CenterAt(int32_t x, int32_t y, CBitmap* scroll = nullptr, int32_t windowTop = 0);
    void CentreOn(TPoint viewPoint) override { CenterAt(viewPoint.x, viewPoint.y); }
    // The terrain of the whole view drawn again (by the background) and the whole view marked
    // dirty.
    void RedrawAll();
    // Set by Draw when the rectangle changed; the paint presents the whole view and clears it.
    bool HasMoved() const { return m_Moved != 0; }
    void ClearMoved() { m_Moved = 0; }

    // Marks the cells the rectangle meets; false when it misses the view or is empty.
    bool MarkRect(const TRect& rect);
    // The four one-pixel edges of a rectangle; nothing for an empty one.
    void InvalidateOutline(const TRect& rect);
    // The columns the rectangle meets (bits first..last) and its first and last row; false when
    // it misses the view or is empty.
    bool RectToRowMask(const TRect& rect, uint32_t mask[kWords], int32_t* firstRow, int32_t* lastRow) const;
    bool IsDirty() const { return m_Dirty != 0; }
    bool IsCellDirty(int32_t column, int32_t row) const;
    // Up to `capacity` rectangles (view coordinates, clipped to the view) that cover the marked
    // cells; the cells returned are cleared. A call that fills the capacity leaves the rest.
    int32_t CollectDirtyRects(TRect* out, int32_t capacity);
    // The links whose owner's bounds meet a dirty cell (every link with `all`), bins in order.
    void CollectVisiblesInDirtyRows(std::vector<CZRZBinLink*>* links, bool all) const;
    // The same with each owner's view-cell mask beside its link, for the DrawRect below.
    void CollectVisiblesInDirtyRows(TZRDrawList* list, bool all) const;
    // Clips the surface to the rectangle, paints the terrain, then each listed link whose owner's
    // view-cell mask meets the rectangle's, and the frame rectangle's outline while it is not
    // empty; the clip rectangle is put back.
    void DrawRect(CZRViewSurface& surface, const TRect& rect, const std::vector<CZRZBinLink*>& links);
    // The same over a collected list, reaching only the drawables whose collected bounds meet the
    // rectangle: the frame's drawables must not move between the collection and the drawing (a
    // frame collects, then draws its rectangles).
    void DrawRect(CZRViewSurface& surface, const TRect& rect, const TZRDrawList& list);

    // The rubber band outlined over every redrawn rectangle ((0, 0, -1, -1): none).
    const TRect& GetFrameRect() const { return m_Frame; }
    void SetFrameRect(const TRect& rect) { m_Frame = rect; }
    // The terrain painter (null: the flat colour); the caller keeps it.
    void SetBackground(IZRViewBackground* background) { m_Background = background; }
    IZRViewBackground* GetBackground() const { return m_Background; }

    // Depth bins.
    void SetZBins(const TZBinDef& def);
    uint32_t GetBinCount() const { return static_cast<uint32_t>(m_BinHeads.size()); }
    const TZBinHead& GetBin(uint32_t index) const { return m_BinHeads[index]; }
    int32_t GetBinStart(uint32_t index) const { return m_BinStarts[index]; }
    // The bin a depth goes to (0 for a depth below the first start).
    uint32_t ChooseBin(int32_t depth) const;
    bool BinSorts(uint32_t index) const { return m_BinSorts[index] != 0; }
    uint32_t BinIndexOf(const TZBinHead* head) const { return static_cast<uint32_t>(head - m_BinHeads.data()); }
    TZBinHead* BinHead(uint32_t index) { return &m_BinHeads[index]; }
    // Moves one link to its ordered place in its bin.
    void SortIntoBin(CZRZBinLink* link);

    // Every drawable in drawing order.
    TZRVisibleIter FirstVisible() const;
    CZRZBinLink* VisibleAt(const TZRVisibleIter& it) const { return it.link; }
    bool IsVisibleIterValid(const TZRVisibleIter& it) const { return it.link != nullptr; }
    void NextVisible(TZRVisibleIter* it) const;

    // View point to map point through the terrain heights: the map row is searched in steps of
    // 32 and the point interpolated between the two rows around it. Where both rows project to
    // the same line the lower row is answered as it is. (The simulation has its own conversion
    // for game rules, game/map/screen_to_map.h; this one is the view's, for the mouse.)
    static TPoint ScreenToMap(int32_t x, int32_t y);
    // The same search started from map row `startY`, walking up or down from there.
    static TPoint ScreenToMapNear(int32_t x, int32_t y, int32_t startY);
    // The four corners converted: (left, the higher top corner, right, the lower bottom corner).
    static TRect ScreenRectToMap(const TRect& rect);

    // (x + view left, y + view top).
    TPoint ClientToView(int32_t x, int32_t y) const { return TPoint{x + m_View.left, y + m_View.top}; }
    // The map rectangle under a view rectangle, reaching the map's bottom (top) edge when the
    // rectangle reaches the bounds' bottom (top).
    TRect ScreenRectToMapRect(const TRect& rect) const;
    // The map object under a view point: the drawable hit nearest the viewer, or the unit whose
    // radius holds the map point, preferring the unit when it stands lower on the map; eight
    // points 10 pixels around are tried when neither is found. Null for none.
    CZRMapObj* GetObjectAt(TPoint point, TZRPickFilter filter = nullptr, void* user = nullptr) const;
    // Deletes the drawables that show entities (objects and decorations), keeping the view-wide
    // ones: before the entities themselves go (a change of season). Objects make new drawables
    // when the view is next drawn; decorations come back with RebuildVisibleDecors.
    void DeleteEntityVisibles();

private:
    void Init(const TZBinDef& bins);
    void ShiftIntoBounds(TRect* r) const;
    void DeleteAllVisibles();
    void DropVisiblesOutside(const TRect& n);
    // DrawRect around `drawables` (which draws the links whose cells meet `cells`): the clip,
    // the terrain and the frame's outline.
    template <class DrawFn> void PaintRect(CZRViewSurface& surface, const TRect& rect, DrawFn drawables);

    TRect m_Frame{0, 0, -1, -1};
    uint32_t m_Rows[kRows][kWords] = {};
    int32_t m_Dirty = 0;
    int32_t m_Moved = 0;
    TRect m_View{0, 0, -1, -1};
    TRect m_Bounds{0, 0, -1, -1};
    std::vector<int32_t> m_BinStarts;
    std::vector<int32_t> m_BinSorts;
    std::vector<TZBinHead> m_BinHeads;
    IZRViewBackground* m_Background = nullptr;
    // DrawRect's scratch over a draw list: the links picked for a rectangle, and per link the
    // number of the rectangle that last looked at it.
    std::vector<uint32_t> m_Picked;
    std::vector<uint32_t> m_Seen;
    uint32_t m_SeenStamp = 0;
};

// The view of the game being shown, or null.
CZRView* GetMapView();

// Merges neighbours in place: where the bounding box of two consecutive rectangles wastes less
// than 5376 pixels, the box replaces both. Answers the number kept (the paint runs it three
// times in a row).
int32_t MergeDirtyRects(TRect* rects, int32_t count);

