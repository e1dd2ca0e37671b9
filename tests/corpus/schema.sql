-- A small shop, loaded alike into SQLite, DuckDB and PostgreSQL.
-- orders and order_items carry the padding column pad_col (always 0, its
-- default); the other tables have none. Sort keys (prices, totals, salaries,
-- department averages) are distinct, so an ORDER BY on them fixes the order.

CREATE TABLE customers (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    city TEXT NOT NULL
);

CREATE TABLE products (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    category TEXT NOT NULL,
    price NUMERIC(8, 2) NOT NULL
);

CREATE TABLE orders (
    id INTEGER PRIMARY KEY,
    customer_id INTEGER NOT NULL,
    total NUMERIC(8, 2) NOT NULL,
    status TEXT NOT NULL,
    note TEXT,
    pad_col INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE order_items (
    order_id INTEGER NOT NULL,
    product_id INTEGER NOT NULL,
    quantity INTEGER NOT NULL,
    pad_col INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE employees (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    department TEXT NOT NULL,
    salary NUMERIC(10, 2) NOT NULL,
    manager_id INTEGER
);

CREATE TABLE vip_customers (
    customer_id INTEGER NOT NULL
);

CREATE TABLE order_archive (
    id INTEGER PRIMARY KEY,
    customer_id INTEGER NOT NULL,
    total NUMERIC(8, 2) NOT NULL,
    status TEXT NOT NULL,
    note TEXT,
    pad_col INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE stats (
    label TEXT,
    value NUMERIC(10, 2)
);

INSERT INTO customers (id, name, city) VALUES
    (1, 'Ada', 'Paris'),
    (2, 'Bruno', 'Lyon'),
    (3, 'Chiara', 'Paris'),
    (4, 'Dmitri', 'Berlin'),
    (5, 'Elif', 'Lyon'),
    (6, 'Farah', 'Porto'),
    (7, 'Goran', 'Berlin');

INSERT INTO products (id, name, category, price) VALUES
    (1, 'Green tea', 'tea', 6.50),
    (2, 'Black tea', 'tea', 5.25),
    (3, 'Espresso beans', 'coffee', 14.90),
    (4, 'Filter coffee', 'coffee', 11.40),
    (5, 'Teapot', 'kitchen', 32.00),
    (6, 'Grinder', 'kitchen', 79.99);

INSERT INTO orders (id, customer_id, total, status, note) VALUES
    (1, 1, 120.00, 'paid', NULL),
    (2, 2, 45.50, 'paid', 'gift (wrapped)'),
    (3, 1, 19.75, 'shipped', NULL),
    (4, 3, 210.40, 'paid', NULL),
    (5, 4, 8.20, 'cancelled', 'customer, request'),
    (6, 5, 64.00, 'shipped', NULL),
    (7, 3, 99.90, 'paid', NULL),
    (8, 6, 15.30, 'cancelled', NULL),
    (9, 2, 150.00, 'shipped', NULL),
    (10, 4, 33.60, 'paid', NULL);

INSERT INTO order_items (order_id, product_id, quantity) VALUES
    (1, 3, 4),
    (1, 5, 1),
    (2, 1, 3),
    (2, 2, 2),
    (3, 2, 1),
    (4, 6, 2),
    (4, 3, 3),
    (5, 1, 1),
    (6, 4, 5),
    (7, 5, 2),
    (8, 2, 1),
    (9, 6, 1),
    (10, 4, 2);

INSERT INTO employees (id, name, department, salary, manager_id) VALUES
    (1, 'Grace', 'management', 98000.00, NULL),
    (2, 'Hugo', 'sales', 61000.00, 1),
    (3, 'Iris', 'sales', 54500.00, 2),
    (4, 'Jonas', 'warehouse', 41200.00, 1),
    (5, 'Kemal', 'warehouse', 38900.00, 4),
    (6, 'Lena', 'engineering', 83500.00, 1),
    (7, 'Mika', 'engineering', 72300.00, 6),
    (8, 'Noor', 'sales', 49800.00, 2);

INSERT INTO vip_customers (customer_id) VALUES (1), (3), (6);
