#include "measureItems/EnclosedArea.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quellmar {

namespace {

// An edge that is not horizontal, from its upper end to its lower one (y
// grows downwards), with the winding it adds when crossed.
struct Edge {
    QPointF top;
    QPointF bottom;
    int winding;

    // Exact at both ends, so edges meeting at a vertex meet there.
    double xAt(double y) const
    {
        if (y <= top.y())
            return top.x();
        if (y >= bottom.y())
            return bottom.x();
        return top.x() + (y - top.y()) * (bottom.x() - top.x()) / (bottom.y() - top.y());
    }
};

// The enclosed width at the middle of a band in which no two edges cross,
// times the band's height: exact, since each width is linear in y there.
double bandArea(const std::vector<const Edge*>& edges, double y0, double y1, std::vector<std::pair<double, int>>& xs)
{
    const double middle = (y0 + y1) / 2;
    xs.clear();
    for (const Edge* edge : edges)
        xs.emplace_back(edge->xAt(middle), edge->winding);
    std::sort(xs.begin(), xs.end());
    double width = 0;
    int winding = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        if (winding != 0)
            width += xs[i].first - xs[i - 1].first;
        winding += xs[i].second;
    }
    return width * (y1 - y0);
}

} // namespace

double enclosedArea(const QVector<QPointF>& vertices)
{
    const int n = vertices.size();
    if (n < 3)
        return 0;
    std::vector<Edge> edges;
    std::vector<double> levels;
    edges.reserve(size_t(n));
    levels.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const QPointF& a = vertices[i];
        const QPointF& b = vertices[(i + 1) % n];
        levels.push_back(a.y());
        if (a.y() < b.y())
            edges.push_back({a, b, 1});
        else if (a.y() > b.y())
            edges.push_back({b, a, -1});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.top.y() < r.top.y(); });
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());

    // Between two neighbouring vertex levels every edge present spans the
    // whole band; where two of them swap sides they cross, and the band is
    // cut there too.
    double area = 0;
    std::vector<const Edge*> active;
    std::vector<double> cuts;
    std::vector<std::pair<double, double>> ends; // x at a band's top and foot
    std::vector<std::pair<double, int>> xs;
    size_t next = 0;
    for (size_t level = 0; level + 1 < levels.size(); ++level) {
        const double y0 = levels[level];
        const double y1 = levels[level + 1];
        active.erase(std::remove_if(active.begin(), active.end(), [y0](const Edge* e) { return e->bottom.y() <= y0; }),
                     active.end());
        while (next < edges.size() && edges[next].top.y() <= y0)
            active.push_back(&edges[next++]);
        if (active.size() < 2)
            continue;
        // Ordered by x at the band's top, then sorted by x at its foot by
        // adjacent swaps: each swap is one pair that crosses inside the
        // band, so a band without crossings costs one pass.
        cuts.assign({y0, y1});
        ends.clear();
        for (const Edge* edge : active)
            ends.push_back({edge->xAt(y0), edge->xAt(y1)});
        std::sort(ends.begin(), ends.end());
        for (size_t i = 1; i < ends.size(); ++i) {
            for (size_t j = i; j > 0 && ends[j - 1].second > ends[j].second; --j) {
                const double d0 = ends[j - 1].first - ends[j].first;
                const double d1 = ends[j - 1].second - ends[j].second;
                if (d0 < 0)
                    cuts.push_back(y0 + (y1 - y0) * d0 / (d0 - d1));
                std::swap(ends[j - 1], ends[j]);
            }
        }
        std::sort(cuts.begin(), cuts.end());
        for (size_t c = 0; c + 1 < cuts.size(); ++c)
            if (cuts[c + 1] > cuts[c])
                area += bandArea(active, cuts[c], cuts[c + 1], xs);
    }
    return area;
}

} // namespace quellmar
