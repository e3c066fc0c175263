// 2 x 3 affine transform of image pixels: x' = a x + b y + c, y' = d x + e y + f.
#pragma once

struct KAffine {
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;

    void Reset() { *this = KAffine{}; }
    // Rotation by an angle in degrees (clockwise on screen, y pointing down) about (cx, cy).
    void Rotate(double degrees, double cx, double cy);
    void Translate(double dx, double dy);
    void Scale(double sx, double sy, double cx = 0.0, double cy = 0.0);
    // this = m after this.
    void Append(const KAffine& m);
    bool Invert(KAffine& out) const;
    void Map(double x, double y, double& ox, double& oy) const {
        ox = a * x + b * y + c;
        oy = d * x + e * y + f;
    }
};
