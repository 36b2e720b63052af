// visible.h -- entity drawables: an entity description (game/entity/entity.h, its pictures
// view/entity_data.h) shown at a view position, one depth-bin link per layer so that the layers
// of one object interleave with other objects.
//
// A drawable shows a still state or a running animation. `show` below 28 is the running
// animation, 28 and above the still state show - 28. Frame 0 of an animation shows its start
// state, its last frame its end state, a frame k between draws row k - 1 of the animation's
// replacement image for a layer (layers it does not replace show the start state). The column
// of every image is the drawable's direction; a column or row beyond the image's grid draws 0.
//
// Animations advance by thread 57 on the drawable's scheduler (the interface scheduler for
// objects, the real-time one for decorations; never the synchronised one): each frame change is
// scheduled at start + D x (elapsed + frame duration) / natural duration, D the duration the
// animation is played over, and a moving animation updates its position at least every 150 ms.
// Products of times are taken in 64 bits. An animation whose natural duration (or D) is 0 shows
// its end state at once.
//
// Drawing a layer L in a still state S: S's animation replacement for L at S's frame, else S's
// image at S's row, else L's own image at row S; at the position plus the state's (or the
// layer's) offsets and L's extra offset. Alpha = L's percent x the drawable's alpha / 100; the
// drawable's shading where bit L of the player-colour layers is set, else a neutral one.
//
// The drawables are local to this computer: they read the game, never change it.
#pragma once

#include "engine/core/view_projection.h"
#include "game/world/ports/visible.h"
#include "object/threadable.h"
#include "view/map_view.h"
#include "view/palette_shader.h"

#include <memory>
#include <vector>

class CZRMapObj;
class CZRImage;
class CZREntityDrawing;
class Entity;

constexpr uint32_t kThreadDecorIdle = 56;
constexpr uint32_t kThreadEntityAnim = 57;

// Drawable first, threadable second: asked for a threadable name it answers its threadable part.
class CZRVisibleEntity : public CZRVisible, public CZRThreadable {
    ZR_DECLARE_CLASS()
public:
    static constexpr int32_t kStateBase = 28;
    static constexpr int32_t kMaxStep = 150;
    static constexpr int32_t kLayers = 32;

    CZRVisibleEntity() = default;
    explicit CZRVisibleEntity(CZRThreadManager* scheduler) : CZRThreadable(scheduler, true, false) {}
    // Loads the entity's pictures when they are not yet, and links one link per layer.
    CZRVisibleEntity(Entity* entity, CZRThreadManager* scheduler);
    ~CZRVisibleEntity() override;

    void Draw(CZRViewSurface& surface, CZRZBinLink* link) override;
    // Every layer in ascending z, without a view (tools).
    void DrawAll(CZRViewSurface& surface);
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return 2; }

    virtual void UpdateAnim(ThreadEntry* message);
    virtual void DrawLayer(CZRViewSurface& surface, CZRZBinLink* link, int32_t state);
    // Relative to the position; (0, 0, -1, -1) when nothing draws.
    virtual void GetFrameBounds(TRect* out);
    virtual void GetAnimBounds(TRect* out, int32_t row);
    virtual void RelinkLayers();

    // Shows still state `state` facing `direction`, at the view point when given.
    void ShowState(int32_t state, int32_t direction, const TPoint* viewPoint);
    // Plays animation `anim` started at game time `startTime` over `duration` (0: its own),
    // moving from p0 to p1 (view points).
    void StartMoveAnim(int32_t anim, uint32_t startTime, int32_t direction, TPoint p0, TPoint p1, uint32_t duration);
    void MoveTo(int32_t x, int32_t y);
    // Stops the animation on a frame.
    void SetAnimFrame(int32_t frame);
    void SetLayerOffset(int32_t layer, int32_t dx, int32_t dy);
    void SetLayerPlayerColor(int32_t layer, bool on);

    // Whether a layer's opaque pixel covers the view point; *depth becomes the largest of itself
    // and the z of every layer hit.
    virtual bool HitTest(TPoint point, int32_t* depth) { return HitTestLayers(point, depth, false); }
    bool HitTestLayers(TPoint point, int32_t* depth, bool skipShadows);

    Entity* GetEntity() const { return m_Entity; }
    int32_t GetShow() const { return m_Show; }
    int32_t GetFrame() const { return m_Frame; }
    int32_t GetDirection() const { return m_Direction; }
    bool IsAnimating() const { return m_Animating != 0; }
    // The entity's bounds at a view point.
    TRect EntityRectAt(TPoint p) const;
    // One link per layer, in layer order.
    const std::vector<std::unique_ptr<CZRZBinLink>>& GetLayerLinks() const { return m_Links; }

    CZRPaletteShader shading;

protected:
    // The image a layer draws now, with its frame set and its top-left corner; null for none.
    CZRImage* LayerImage(int32_t layer, int32_t state, TPoint* at);
    CZRImage* CurrentLayerImage(int32_t layer, TPoint* at);
    void DrawImage(CZRViewSurface& surface, CZRImage* image, TPoint at, int32_t layer);
    uint32_t Now() const;
    // The position of the running movement at game time t.
    TPoint MovePos(uint32_t t) const;
    // Bounds from the frame, marks old and new, relinks.
    void Refresh();
    void ScheduleIn(uint32_t delay, uint32_t remaining);

    Entity* m_Entity = nullptr;
    CZREntityDrawing* m_Drawing = nullptr;
    int32_t m_Animating = 1;
    uint32_t m_MoveStart = 0;
    uint32_t m_Duration = 0;
    int32_t m_Show = kStateBase;
    int32_t m_Frame = 0;
    int32_t m_Direction = 0;
    uint32_t m_Elapsed = 0;
    int32_t m_Dx = 0, m_Dy = 0;
    int32_t m_StartX = 0, m_StartY = 0;
    TPoint m_LayerOffsets[kLayers] = {};
    std::vector<std::unique_ptr<CZRZBinLink>> m_Links;
    uint32_t m_PlayerLayers = 0xFFFFFFFFu;
};

// The drawable of a map object: the entity with the selection marker and the health bar. It
// follows its object by handle and never keeps it alive; Sync reads the object's animation.
class CZRVisibleObj : public CZRVisibleEntity {
    ZR_DECLARE_CLASS()
public:
    static constexpr int32_t kMarkerDepth = 850;

    explicit CZRVisibleObj(CZRMapObj* object);
    ~CZRVisibleObj() override;

    void Draw(CZRViewSurface& surface, CZRZBinLink* link) override;
    void GetFrameBounds(TRect* out) override;
    void RelinkLayers() override;
    // Shows what the object does now and follows its position.
    virtual void Start();
    void SetMarkerColor(int32_t colour);
    void SetHealthBar(int32_t colour, int32_t length, int32_t y);
    void SetFlatMarker(bool flat) { m_FlatMarker = flat ? 1 : 0; }
    void SetMarkerOffset(TPoint p) { m_MarkerX = p.x, m_MarkerY = p.y; }
    // The object, or null once it is gone or has another drawable.
    CZRMapObj* GetMapObj() const;
    // The health bar: colour (-1 none), length and row relative to the position.
    int32_t GetHealthColour() const { return m_HealthColour; }
    int32_t GetHealthLength() const { return m_HealthLength; }
    int32_t GetHealthY() const { return m_HealthY; }
    // The script class's "radius".
    int32_t GetRadius() const { return m_Radius; }
    // The game time the object last came out of a building (-162: long ago).
    int32_t GetUnhideTime() const { return m_UnhideTime; }
    void SetUnhideTime(int32_t t) { m_UnhideTime = t; }
    // Brings the drawable up to the object's animation, direction, position and hidden flag.
    void Sync();

    // Health-bar colours by the health left: above half, above a quarter, below.
    static constexpr int32_t kHealthGood = 0x03E0, kHealthHurt = 0x7FE0, kHealthBad = 0x7C00;

private:
    void SyncHealthBar(CZRMapObj* o);
    void SyncRateMarker(CZRMapObj* o);
    // The selection marker's outline in view points: a flat ellipse around the marker point, or
    // the circle on the ground around the map point under it.
    void MarkerSegments(std::vector<TLineSegment>* segments) const;
    // A marker that follows an object (a feedback marker, an exclamation mark): the feedback
    // marker's layers are shifted by its offset, and both sort at the followed drawable's place
    // so that they draw with it.
    void SyncFollowing(CZRMapObj* o);
    // The first layer link of the followed object's drawable, when it is linked.
    const CZRZBinLink* SortKeyLink() const;
    uint16_t m_SortWith = 0xFFFF;

    std::unique_ptr<CZRZBinLink> m_MarkerLink;
    int32_t m_MarkerColour = -1;
    int32_t m_HealthColour = -1;
    int16_t m_HealthLength = 0;
    int16_t m_HealthY = 0;
    int32_t m_FlatMarker = 0;
    int32_t m_UnhideTime = -162;
    int32_t m_MarkerX = 0, m_MarkerY = 0;
    CZRMapObj* m_Obj = nullptr;
    CHandleObject* m_HandleObj = nullptr;
    uint32_t m_Handle = 0xFFFF;
    int32_t m_SelectionRadius = 0, m_Radius = 0;
    // What Sync last showed.
    int32_t m_SyncAnim = -1;
    uint32_t m_SyncStart = 0;
    TPoint m_SyncPos{-1, -1};
};

// The drawable of a decoration, with its idle animation (thread 56 on the real-time scheduler):
// at most 12 decorations play theirs at a time.
class CZRVisibleDecorObj : public CZRVisibleEntity {
    ZR_DECLARE_CLASS()
public:
    static constexpr int32_t kMaxPlaying = 12;

    // At a view point, facing `direction`, playing animation `idleAnim` with `pause` ms between.
    CZRVisibleDecorObj(Entity* entity, TPoint viewPoint, int32_t direction, int32_t idleAnim, uint32_t pause,
                       CZRThreadManager* scheduler);
    ~CZRVisibleDecorObj() override;

    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return 3; }
    virtual void StartIdle();
    bool IsPlaying() const { return m_Playing; }

    static int32_t PlayingCount();

private:
    void IdleStep();

    int32_t m_IdleDirection = 0;
    int32_t m_IdleAnim = 0;
    uint32_t m_Pause = 0;
    TPoint m_Pos{0, 0};
    bool m_Playing = false;
};

// The entity's rectangle at the object's view position, united while the object plays an
// animation with the one at the animation's start point; (0, 0, -1, -1) without an entity.
TRect GetMapObjDrawRect(CZRMapObj* object);
// Whether objects' drawables play decoration idle animations ("NoObjectAnimations" off).
void SetNoObjectAnimations(bool on);
bool GetNoObjectAnimations();
