/*
 * Composes and inverts 2 x 3 affine maps; translation, scaling and rotation each build an
 * elementary matrix and pass it to Append, so successive calls take effect in call order.
 */
#include "KAffine.h"

#include <cmath>

void KAffine::Append(const KAffine& m) {
    KAffine r;
    r.a = m.a * a + m.b * d;
    r.b = m.a * b + m.b * e;
    r.c = m.a * c + m.b * f + m.c;
    r.d = m.d * a + m.e * d;
    r.e = m.d * b + m.e * e;
    r.f = m.d * c + m.e * f + m.f;
    *this = r;
}

void KAffine::Translate(double dx, double dy) {
    KAffine m;
    m.c = dx;
    m.f = dy;
    Append(m);
}

void KAffine::Scale(double sx, double sy, double cx, double cy) {
    KAffine m;
    m.a = sx;
    m.e = sy;
    // Keeps (cx, cy) fixed: with sx = 2 and cx = 10, c is -10, so x = 10 maps to 20 - 10 = 10.
    m.c = cx - sx * cx;
    m.f = cy - sy * cy;
    Append(m);
}

void KAffine::Rotate(double degrees, double cx, double cy) {
    double r = degrees * M_PI / 180.0;
    double cs = std::cos(r), sn = std::sin(r);
    KAffine m;
    m.a = cs;
    m.b = -sn;
    m.d = sn;
    m.e = cs;
    m.c = cx - cs * cx + sn * cy;
    m.f = cy - sn * cx - cs * cy;
    Append(m);
}

bool KAffine::Invert(KAffine& out) const {
    double det = a * e - b * d;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    // out must be a different object, because a, b, c, d and f are read after out.a is written.
    out.a = e / det;
    out.b = -b / det;
    out.d = -d / det;
    out.e = a / det;
    out.c = -(out.a * c + out.b * f);
    out.f = -(out.d * c + out.e * f);
    return true;
}
