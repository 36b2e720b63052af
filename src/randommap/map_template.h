// map_template.h -- the picture a random map starts from, and which of its strongholds each
// player gets.
//
// A template file (".rm.xml" in "data/RandomMap") names a 512 x 512 picture (or a folder of
// them, the name ending in "/"), says whether the picture may be turned and mirrored, how
// strongly its outline is distorted by noise and which colour stands for which meaning (sea,
// land, player stronghold, independent stronghold, village, mountain). Generate turns it into
// the first height field of the map (1 on land, 0 on sea), the centre points of the regions of
// each meaning, mountain ridges between neighbouring mountains of one land mass, and a home
// among the player-stronghold points for every player slot, chosen by the danger search
// (PlaceStrongholdsByDanger): mates near each other, enemies far apart, nobody squeezed.
//
// All template work happens on the 512 x 512 grid of template cells, whatever the map size; the
// points become map units only in WriteHeights. Every random decision is a draw of the
// generator handed to the constructor (the game's synchronised one), in a fixed order; distances
// are square roots of exact sums, so every computer makes the same choice.
//
// Paths in the file are data: the bitmap path is taken below "data/RandomMap/" and refused
// ("BADPARAMS") when absolute or when it climbs out.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/files/xml_reader.h"
#include "randommap/rm_numbers.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFractalNoise;
class CRandom;
class CZRRandomMapGenerator;

// What a colour of the picture means; the numbers index the colour codes, the cell labels and
// the region lists.
enum ETemplateMeaning : int32_t {
    kTmplSea = 0,
    kTmplLand = 1,
    kTmplPlayerStronghold = 2,
    kTmplIndStronghold = 3,
    kTmplVillage = 4,
    kTmplMountain = 5,
    kTmplMeaningCount = 6,
};

// The word of a meaning in template files ("sea", "land", "player-stronghold", ...).
const char* TemplateMeaningWord(int32_t meaning);

struct TMapTemplateParams {
    std::string path;                    // the template file
    std::string picture = "result.bmp";  // the debug picture's name (nothing is written)
    int32_t mapSize = 0;                 // side of the map in map units
    int32_t teams[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // -1: an empty slot
};

// A mountain ridge: template cells until WriteHeights, then map units.
struct TTemplateRidge {
    int32_t x1, y1, x2, y2;
};

// The largest danger of an assignment and the first slot that faces it (-1: none, or two
// strongholds too close).
struct TStrongholdDanger {
    float danger;
    int32_t slot;
};

class CZRMapTemplate : public CXMLElementHandler {
public:
    static constexpr int32_t kSide = 512;
    static constexpr float kPlusInf = 999999995904.0f;  // the float nearest to 10^12
    static constexpr const char* kFolder = "data/RandomMap/";

    explicit CZRMapTemplate(CRandom& random);
    ~CZRMapTemplate() override;
    CZRMapTemplate(const CZRMapTemplate&) = delete;
    CZRMapTemplate& operator=(const CZRMapTemplate&) = delete;

    // Parses a template file (or a document in memory) into this template: null, the XML
    // reader's error, or "OUTOFRANGE" for a number beyond what the template can take (a
    // displacement that is not finite or larger than twice the picture, octaves the noise does
    // not have), with the file and the reason noted (NoteFailure).
    ErrName Load(const char* file);
    ErrName LoadText(const std::string& text);
    // One element of the file: null, or "INVALIDFORMAT" for a colour code without a known
    // "meaning" (the element is skipped and the reader goes on).
    ErrName OnElement(CXMLReader* reader, TXMLElement* element);
    void BeginElement(CXMLReader* reader, TXMLElement* element) override { OnElement(reader, element); }
    void EndElement(CXMLReader*, TXMLElement*) override {}

    // Makes the heights (a field of side 256, 512 or 1024) and the points from the parsed file
    // for a map of params.mapSize units with the teams given: null, or an error name.
    ErrName Generate(const TMapTemplateParams& params, CFractalNoise& heights);

    // The steps of Generate, in its order.
    // The slots' teams: team 0 becomes the lowest unused numbers, trailing empty slots go.
    static std::vector<int32_t> NormaliseTeams(const int32_t teams[8]);
    ErrName BuildDistortion();
    // The bitmaps to try: the file, or the sorted ".bmp" entries of a folder shuffled by draws.
    ErrName ListCandidates(std::vector<std::string>* out);
    ErrName Rasterize(const std::string& bitmapPath);
    void RandomTransform();
    // Replaces the 4-connected cells of label a around start by b; answers their centroid.
    TPoint FloodFill(TPoint start, uint8_t a, uint8_t b);
    void CollectRegions();
    void BuildMountainRidges();
    ErrName WriteHeights(CFractalNoise& heights);

    // The stronghold search: null, or "WHATAMESS" with the assignment unchanged.
    ErrName PlaceStrongholdsByDanger();
    TStrongholdDanger EvaluateDanger(const std::vector<int32_t>& assignment);
    float StrongholdDistance(int32_t a, int32_t b) const;
    void RandomAssignment(std::vector<int32_t>& assignment);

    // The file's values.
    const std::string& GetBitmapPath() const { return m_BitmapPath; }
    float GetAmp() const { return m_Amp; }
    int32_t GetFirstOct() const { return m_FirstOct; }
    int32_t GetNumberOcts() const { return m_NumberOcts; }
    int32_t GetAllowRotate() const { return m_AllowRotate; }
    int32_t GetAllowMirror() const { return m_AllowMirror; }
    // Blue, green, red, spare; false for a slot no file line filled.
    bool GetColour(int32_t meaning, uint8_t out[4]) const;
    void SetColour(int32_t meaning, uint8_t red, uint8_t green, uint8_t blue);
    void SetTransform(int32_t allowRotate, int32_t allowMirror) {
        m_AllowRotate = allowRotate;
        m_AllowMirror = allowMirror;
    }

    // The grids, row by row: land mask (1 land, 0 sea), labels (meanings, then land masses) and
    // the meanings of the last rasterised picture (after its transform).
    float* Mask() { return m_Mask.data(); }
    uint8_t* Labels() { return m_Labels.data(); }
    uint8_t& LabelAt(int32_t x, int32_t y) { return m_Labels[static_cast<size_t>(y) * kSide + static_cast<size_t>(x)]; }
    const std::vector<uint8_t>& GetMeanings() const { return m_Meanings; }
    CFractalNoise& DistortionX() { return *m_DistX; }
    CFractalNoise& DistortionY() { return *m_DistY; }

    std::vector<TPoint>& RegionPoints(int32_t meaning) { return m_Regions[static_cast<size_t>(meaning)]; }
    const std::vector<int32_t>& GetStrongholdLandMasses() const { return m_StrongholdMasses; }
    const std::vector<TTemplateRidge>& GetRidges() const { return m_Ridges; }
    void SetMapSize(int32_t size) { m_MapSize = size; }
    int32_t GetMapSize() const { return m_MapSize; }
    std::vector<int32_t>& Teams() { return m_Teams; }
    const std::vector<int32_t>& GetAssignment() const { return m_Assignment; }

    // What the last Generate did: the candidate taken (index into the candidates, its path and
    // how many there were), the largest danger of the assignment taken, and the draws taken from
    // the generator since construction.
    int32_t GetCandidateIndex() const { return m_Candidate; }
    const std::string& GetCandidatePath() const { return m_CandidatePath; }
    int32_t GetCandidateCount() const { return m_CandidateCount; }
    float GetDanger() const { return m_Danger; }
    uint64_t GetDrawCount() const { return m_Draws; }

private:
    int32_t Draw(int32_t lo, int32_t hi);
    // The plain distance of two stronghold points (integer square root), for the final check.
    uint32_t PlainDistance(int32_t a, int32_t b) const;
    int32_t CloseLimit() const;  // L
    int32_t EdgeMargin() const;  // E

    CRandom& m_Random;
    uint64_t m_Draws = 0;
    CRmNumbers m_Numbers{""};

    std::string m_BitmapPath;
    float m_Amp = 0.0f;
    float m_Persist = 0.0f;
    bool m_HasPersist = false;
    int32_t m_FirstOct = 0;
    int32_t m_NumberOcts = 0;
    int32_t m_AllowRotate = 0;
    int32_t m_AllowMirror = 0;
    std::vector<float> m_Mask;
    std::vector<uint8_t> m_Labels;
    std::vector<uint8_t> m_Meanings;
    std::unique_ptr<CFractalNoise> m_DistX;
    std::unique_ptr<CFractalNoise> m_DistY;
    std::array<std::array<uint8_t, 4>, kTmplMeaningCount> m_Colours{};
    std::array<bool, kTmplMeaningCount> m_ColourSet{};
    std::array<std::vector<TPoint>, kTmplMeaningCount> m_Regions;
    std::vector<int32_t> m_StrongholdMasses;
    std::vector<TTemplateRidge> m_Ridges;
    int32_t m_MapSize = 0;
    std::vector<int32_t> m_Teams;
    std::vector<int32_t> m_Assignment;

    // The search's table of stronghold-point distances (points x points), filled at its start.
    std::vector<float> m_PointDistance;
    size_t m_PointCount = 0;
    std::vector<uint32_t> m_FillQueue;
    std::vector<float> m_PairCache;  // one evaluation's slot pairs, without the table
    std::vector<size_t> m_PresentSlots;
    std::vector<uint32_t> m_TakenStamp;  // RandomAssignment: the points a call took
    uint32_t m_Stamp = 0;

    int32_t m_Candidate = -1;
    int32_t m_CandidateCount = 0;
    std::string m_CandidatePath;
    float m_Danger = 0.0f;
};

// The generator's template stage: parses the file, generates the heights into t, and hands the
// ridges and each slot's team and home (map units) to the generator.
ErrName GenerateTemplateRelief(CZRRandomMapGenerator& gen, const char* templateFile, CFractalNoise& t);
