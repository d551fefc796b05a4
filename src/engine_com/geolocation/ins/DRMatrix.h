// Small dense matrices and WGS-84 geodesy for the dead reckoner: row-major
// matrices of doubles with the few operations a four-state integrator needs,
// the device orientation as a rotation, and conversions between latitude,
// longitude and height, earth-centred coordinates and a local east-north-up
// frame. Angles are radians, lengths metres.
#ifndef NAVI_GEOLOCATION_INS_DRMATRIX_H
#define NAVI_GEOLOCATION_INS_DRMATRIX_H

// A matrix value; copies share the rows, free_matrix releases them once.
// A matrix whose storage could not be had has 0 rows and columns.
struct Matrix {
    int rows;
    int cols;
    double** data;
};

// Zero-filled rows x cols.
Matrix alloc_matrix(int rows, int cols);
void free_matrix(Matrix m);
// Fills m row by row from rows x cols double arguments.
void set_matrix(Matrix m, ...);
void set_identity_matrix(Matrix m);
void copy_matrix(Matrix src, Matrix dst);
// Each element as "%6.2f" and a space, a newline after each row, to stdout.
void print_matrix(Matrix m);
// c = a + b, c = a - b; operands of the same size.
void add_matrix(Matrix a, Matrix b, Matrix c);
void subtract_matrix(Matrix a, Matrix b, Matrix c);
// a = I - a.
void subtract_from_identity_matrix(Matrix a);
// c = a * b; c distinct from a and b.
void multiply_matrix(Matrix a, Matrix b, Matrix c);
// c = a * transpose(b).
void multiply_by_transpose_matrix(Matrix a, Matrix b, Matrix c);
// b = transpose(a).
void transpose_matrix(Matrix a, Matrix b);
// 1 when every element pair differs by at most tolerance, else 0.
int equal_matrix(Matrix a, Matrix b, double tolerance);
void scale_matrix(Matrix m, double scalar);
void swap_rows(Matrix m, int r1, int r2);
void scale_row(Matrix m, int r, double scalar);
// Row r1 += scalar * row r2.
void shear_row(Matrix m, int r1, int r2, double scalar);
// Gauss-Jordan inverse of a square a into out; a is destroyed. 1, or 0 for
// a singular matrix (out then holds no inverse).
int destructive_invert_matrix(Matrix a, Matrix out);

// The rotation from device to world axes for azimuth psi, pitch theta and
// roll phi; R must be 3 x 3.
void orentationToRotationMatrix(double psi, double theta, double phi, Matrix R);

// llh: latitude, longitude, height; xyz: earth-centred coordinates.
void llh2xyz(const double llh[3], double xyz[3]);
// The closed-form inverse (Heikkinen).
void xyz2llh(const double xyz[3], double llh[3]);
// Earth-centred point to east, north, up about an origin.
void xyz2enu_orixyz_orillh(const double xyz[3], const double originXyz[3], const double originLlh[3], double enu[3]);
void xyz2enu_orixyz(const double xyz[3], const double originXyz[3], double enu[3]);
// East, north, up about an origin back to earth-centred coordinates. 0 when
// the rotation could not be built (no memory), else 1.
int enu2xyz_orixyz_orillh(const double enu[3], const double originXyz[3], const double originLlh[3], double xyz[3]);
int enu2xyz_orixyz(const double enu[3], const double originXyz[3], double xyz[3]);

#endif  // NAVI_GEOLOCATION_INS_DRMATRIX_H
