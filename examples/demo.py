"""A short tour of _cloakweave: every padding of a sample statement, then private resize."""

import _cloakweave as cw

SAMPLES = {
    "pad_query": "SELECT * FROM orders WHERE total > 100;",
    "pad_column": "SELECT * FROM orders WHERE total > 100;",
    "pad_aggregate": "SELECT AVG(salary) as avg_salary FROM staff GROUP BY dept",
    "pad_cte": "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) SELECT * FROM n",
    "pad_join": "SELECT o.id FROM orders o WHERE o.total > 100;",
    "pad_orderby": "SELECT id, total FROM orders ORDER BY total DESC",
    "pad_subquery": "SELECT name FROM items WHERE price > (SELECT AVG(price) FROM products)",
    "pad_insert": "INSERT INTO orders (id, total) VALUES (7, 120), (8, 95)",
    "pad_update": "UPDATE orders SET total = 0 WHERE id = 7",
    "pad_delete": "DELETE FROM orders WHERE id = 7",
}


def main() -> None:
    print("Structural padding: one dummy element per call\n")
    for name, sql in SAMPLES.items():
        padded = getattr(cw, name)(sql)
        print(f"{name}:\n  in:  {sql!r}\n  out: {padded!r}\n")

    print("Private resize: the true result size (42) hidden behind a noisy LIMIT\n")
    draws = [cw.truncated_laplace(epsilon=0.5, delta=1e-5) for _ in range(10)]
    print(f"truncated_laplace(epsilon=0.5, delta=1e-5), ten draws: {draws}\n")
    for sql in ("SELECT * FROM orders WHERE total > 100 LIMIT 10;", "SELECT * FROM orders"):
        resized = cw.dp_resize(sql, true_count=42, epsilon=0.5, delta=1e-5)
        print(f"dp_resize(true_count=42):\n  in:  {sql!r}\n  out: {resized!r}\n")


if __name__ == "__main__":
    main()
