// Matrix helpers and geodesy of the dead reckoner.
#include "geolocation/ins/DRMatrix.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// WGS-84.
const double kA = 6378137.0;
const double kE2 = 0.006694321938072956;
// kOneMinusE2 is 1 - kE2 to the digits shown; the conversions below use it wherever one minus kE2
// appears, and xyz2llh takes the square root of kB2 as its b.
const double kOneMinusE2 = 0.993305678061927;
const double kB2 = 40408302346256.25;
const double kEp2 = 0.006739437905091288;
// Longitude is completed into its quadrant with the single-precision pi.
const double kPiSingle = static_cast<double>(3.14159265358979f);

}  // namespace

// Each row is its own calloc block, so every element starts at 0.0. If any row fails, the rows
// already made and the row table are freed and {0, 0, nullptr} comes back, so callers detect
// failure by data == nullptr.
Matrix alloc_matrix(int rows, int cols) {
    Matrix m = {0, 0, nullptr};
    if (rows <= 0 || cols <= 0) return m;
    double** data = static_cast<double**>(std::calloc(static_cast<size_t>(rows), sizeof(double*)));
    if (data == nullptr) return m;
    for (int r = 0; r < rows; ++r) {
        data[r] = static_cast<double*>(std::calloc(static_cast<size_t>(cols), sizeof(double)));
        if (data[r] == nullptr) {
            for (int i = 0; i < r; ++i) std::free(data[i]);
            std::free(data);
            return m;
        }
    }
    m.rows = rows;
    m.cols = cols;
    m.data = data;
    return m;
}

// The matrix is passed by value, so the caller's copy still holds the released pointers and must
// be neither used nor freed again. A matrix from a failed allocation has null data and is skipped.
void free_matrix(Matrix m) {
    if (m.data == nullptr) return;
    for (int r = 0; r < m.rows; ++r) std::free(m.data[r]);
    std::free(m.data);
}

// Reads exactly rows*cols variadic arguments as double, row by row; a 3x1 matrix takes three.
// Literals must be written as doubles (0.0, not 0), since reading an int argument with
// va_arg(double) is undefined.
void set_matrix(Matrix m, ...) {
    va_list args;
    va_start(args, m);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c) m.data[r][c] = va_arg(args, double);
    va_end(args);
}

void set_identity_matrix(Matrix m) {
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c) m.data[r][c] = r == c ? 1.0 : 0.0;
}

// Only the top-left block common to both sizes is copied; a 4x1 source into a 3x1 destination
// copies the first three rows.
void copy_matrix(Matrix src, Matrix dst) {
    for (int r = 0; r < src.rows && r < dst.rows; ++r)
        for (int c = 0; c < src.cols && c < dst.cols; ++c) dst.data[r][c] = src.data[r][c];
}

void print_matrix(Matrix m) {
    for (int r = 0; r < m.rows; ++r) {
        for (int c = 0; c < m.cols; ++c) std::printf("%6.2f ", m.data[r][c]);
        std::printf("\n");
    }
}

// Sizes are taken from a, so b and c must be at least that large. Each element reads only its own
// position, so c may be a or b.
void add_matrix(Matrix a, Matrix b, Matrix c) {
    for (int r = 0; r < a.rows; ++r)
        for (int k = 0; k < a.cols; ++k) c.data[r][k] = a.data[r][k] + b.data[r][k];
}

void subtract_matrix(Matrix a, Matrix b, Matrix c) {
    for (int r = 0; r < a.rows; ++r)
        for (int k = 0; k < a.cols; ++k) c.data[r][k] = a.data[r][k] - b.data[r][k];
}

void subtract_from_identity_matrix(Matrix a) {
    for (int r = 0; r < a.rows; ++r)
        for (int c = 0; c < a.cols; ++c) a.data[r][c] = (r == c ? 1.0 : 0.0) - a.data[r][c];
}

// The result size comes from c and the inner length from a.cols, so c must be a.rows x b.cols. For
// the reckoner's 4x4 times 4x1 into 4x1, each element sums four products.
void multiply_matrix(Matrix a, Matrix b, Matrix c) {
    for (int r = 0; r < c.rows; ++r)
        for (int k = 0; k < c.cols; ++k) {
            double sum = 0;
            for (int i = 0; i < a.cols; ++i) sum += a.data[r][i] * b.data[i][k];
            c.data[r][k] = sum;
        }
}

// Row k of b serves as column k of the transpose, so b must have c.cols rows and a.cols columns.
void multiply_by_transpose_matrix(Matrix a, Matrix b, Matrix c) {
    for (int r = 0; r < c.rows; ++r)
        for (int k = 0; k < c.cols; ++k) {
            double sum = 0;
            for (int i = 0; i < a.cols; ++i) sum += a.data[r][i] * b.data[k][i];
            c.data[r][k] = sum;
        }
}

void transpose_matrix(Matrix a, Matrix b) {
    for (int r = 0; r < a.rows; ++r)
        for (int c = 0; c < a.cols; ++c) b.data[c][r] = a.data[r][c];
}

// A difference exactly equal to tolerance still counts as equal; matrices of different sizes are
// never equal.
int equal_matrix(Matrix a, Matrix b, double tolerance) {
    if (a.rows != b.rows || a.cols != b.cols) return 0;
    for (int r = 0; r < a.rows; ++r)
        for (int c = 0; c < a.cols; ++c)
            if (std::fabs(a.data[r][c] - b.data[r][c]) > tolerance) return 0;
    return 1;
}

void scale_matrix(Matrix m, double scalar) {
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c) m.data[r][c] *= scalar;
}

// Only the row pointers are exchanged, so no elements are copied. This works because every row is
// a separate block.
void swap_rows(Matrix m, int r1, int r2) {
    double* t = m.data[r1];
    m.data[r1] = m.data[r2];
    m.data[r2] = t;
}

void scale_row(Matrix m, int r, double scalar) {
    for (int c = 0; c < m.cols; ++c) m.data[r][c] *= scalar;
}

void shear_row(Matrix m, int r1, int r2, double scalar) {
    for (int c = 0; c < m.cols; ++c) m.data[r1][c] += scalar * m.data[r2][c];
}

// Every row operation is applied to a and to out, which starts as I. When a has been reduced to I,
// out holds a's inverse. For [[2,0],[0,4]], scaling the rows leaves out = diag(0.5, 0.25).
int destructive_invert_matrix(Matrix a, Matrix out) {
    if (a.rows != a.cols || out.rows != a.rows || out.cols != a.cols) return 0;
    set_identity_matrix(out);
    for (int col = 0; col < a.rows; ++col) {
        int pivot = col;
        while (pivot < a.rows && a.data[pivot][col] == 0.0) ++pivot;
        // No such row exists, so the column has no usable pivot and the matrix is reported
        // singular; a and out are left partly reduced.
        if (pivot == a.rows) return 0;
        swap_rows(a, col, pivot);
        swap_rows(out, col, pivot);
        const double scalar = 1.0 / a.data[col][col];
        scale_row(a, col, scalar);
        scale_row(out, col, scalar);
        // Eliminating above the pivot as well as below makes back-substitution unnecessary.
        for (int r = 0; r < a.rows; ++r) {
            if (r == col) continue;
            const double shear = -a.data[r][col];
            shear_row(a, r, col, shear);
            shear_row(out, r, col, shear);
        }
    }
    return 1;
}

// R is filled row-major. With all three angles zero, cth, cps and cph are 1 and the sines are 0,
// which gives the identity. A wrong-sized R only prints a message and leaves R untouched.
void orentationToRotationMatrix(double psi, double theta, double phi, Matrix R) {
    if (R.rows != 3 || R.cols != 3) {
        std::printf("matrix is not 3 * 3 for orentationToRotationMatrix function");
        return;
    }
    const double cps = std::cos(psi), sps = std::sin(psi);
    const double cth = std::cos(theta), sth = std::sin(theta);
    const double cph = std::cos(phi), sph = std::sin(phi);
    set_matrix(R, cth * cps, -cps * sth * sph + sps * cph, -cps * sth * cph - sps * sph,  //
               -cth * sps, cps * cph + sps * sth * sph, -cps * sph + sps * sth * cph,     //
               sth, cth * sph, cth * cph);
}

// llh is in radians and metres. The horizontal terms use the tangent form of the latitude; for
// latitude, longitude and height all 0 the result is (kA, 0, 0).
void llh2xyz(const double llh[3], double xyz[3]) {
    const double phi = llh[0], lambda = llh[1], h = llh[2];
    const double t = std::tan(phi);
    const double s = std::sin(phi);
    xyz[0] = std::cos(lambda) * kA / std::sqrt(1 + kOneMinusE2 * t * t) + h * std::cos(lambda) * std::cos(phi);
    xyz[1] = std::sin(lambda) * kA / std::sqrt(1 + kOneMinusE2 * t * t) + h * std::sin(lambda) * std::cos(phi);
    xyz[2] = s * kA * kOneMinusE2 / std::sqrt(1 - kE2 * s * s) + h * s;
}

// Height comes first, then latitude from (z + kEp2*z0)/r. For (kA, 0, 0), z is 0, so both latitude
// and longitude come out as atan(0) = 0.
void xyz2llh(const double xyz[3], double llh[3]) {
    const double x = xyz[0], y = xyz[1], z = xyz[2];
    const double a2 = kA * kA;
    const double r2 = x * x + y * y;
    const double r = std::sqrt(r2);
    const double F = 54 * kB2 * z * z;
    const double G = r2 + kOneMinusE2 * z * z - kE2 * (a2 - kB2);
    const double c = kE2 * kE2 * F * r2 / (G * G * G);
    const double s = std::cbrt(1 + c + std::sqrt(c * c + 2 * c));
    const double k = s + 1 / s + 1;
    const double P = F / (3 * k * k * G * G);
    const double Q = std::sqrt(1 + 2 * kE2 * kE2 * P);
    const double r0 =
        -P * kE2 * r / (1 + Q) + std::sqrt(a2 / 2 * (1 + 1 / Q) - P * kOneMinusE2 * z * z / (Q * (1 + Q)) - P * r2 / 2);
    const double d = r - kE2 * r0;
    const double U = std::sqrt(d * d + z * z);
    const double V = std::sqrt(d * d + kOneMinusE2 * z * z);
    const double b = std::sqrt(kB2);
    const double z0 = b * b * z / (kA * V);
    llh[2] = U * (1 - kB2 / (kA * V));
    llh[0] = std::atan((z + kEp2 * z0) / r);
    // atan gives only (-pi/2, pi/2), so points with x < 0 are moved into the left half-plane. For
    // x = -1, y = 1, atan(-1) = -pi/4 plus pi gives 3pi/4.
    double lambda = std::atan(y / x);
    if (x < 0 && y >= 0) {
        lambda += kPiSingle;
    } else if (x < 0 && y < 0) {
        lambda -= kPiSingle;
    }
    llh[1] = lambda;
}

// The offset from the origin is rotated by the rows east (-sin lon, cos lon, 0), north and up. At
// origin latitude 0 and longitude 0 this gives east = dy, north = dz and up = dx.
void xyz2enu_orixyz_orillh(const double xyz[3], const double originXyz[3], const double originLlh[3], double enu[3]) {
    const double dx = xyz[0] - originXyz[0], dy = xyz[1] - originXyz[1], dz = xyz[2] - originXyz[2];
    const double sp = std::sin(originLlh[0]), cp = std::cos(originLlh[0]);
    const double sl = std::sin(originLlh[1]), cl = std::cos(originLlh[1]);
    enu[0] = -sl * dx + cl * dy;
    enu[1] = -sp * (cl * dx + sl * dy) + cp * dz;
    enu[2] = cp * (cl * dx + sl * dy) + sp * dz;
}

// The origin's latitude and longitude are recomputed on every call; callers that already hold them
// can use the _orillh form to skip xyz2llh.
void xyz2enu_orixyz(const double xyz[3], const double originXyz[3], double enu[3]) {
    double llh[3];
    xyz2llh(originXyz, llh);
    xyz2enu_orixyz_orillh(xyz, originXyz, llh, enu);
}

// The matrix built here is the same east-north-up rotation used by xyz2enu_orixyz_orillh, inverted
// by Gauss-Jordan, so the two functions undo each other. Two 3x3 matrices are allocated and freed
// on each call.
int enu2xyz_orixyz_orillh(const double enu[3], const double originXyz[3], const double originLlh[3], double xyz[3]) {
    const double sp = std::sin(originLlh[0]), cp = std::cos(originLlh[0]);
    const double sl = std::sin(originLlh[1]), cl = std::cos(originLlh[1]);
    Matrix rotation = alloc_matrix(3, 3);
    Matrix inverse = alloc_matrix(3, 3);
    int ok = rotation.data != nullptr && inverse.data != nullptr;
    if (ok) {
        set_matrix(rotation, -sl, cl, 0.0, -sp * cl, -sp * sl, cp, cp * cl, cp * sl, sp);
        ok = destructive_invert_matrix(rotation, inverse);
    }
    if (ok) {
        for (int r = 0; r < 3; ++r) {
            xyz[r] = originXyz[r];
            for (int c = 0; c < 3; ++c) xyz[r] += inverse.data[r][c] * enu[c];
        }
    }
    // Freeing both is correct even after a failed allocation, since free_matrix ignores a null
    // matrix.
    free_matrix(rotation);
    free_matrix(inverse);
    return ok;
}

int enu2xyz_orixyz(const double enu[3], const double originXyz[3], double xyz[3]) {
    double llh[3];
    xyz2llh(originXyz, llh);
    return enu2xyz_orixyz_orillh(enu, originXyz, llh, xyz);
}
